/*
 * Checks how the options of an open dialog are read into a pick kind and a list of filters. The
 * options may be an object with named members or an array holding filters and properties by
 * position. Options of the wrong shape are refused with an exact text, while unknown property
 * names are let through.
 */
#include "app/open_dialog_options.hpp"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(OpenDialogOptions, ReadsBothFormsAndReducesFilters) {
    struct Case {
        json options;
        PickKind kind;
        std::vector<std::vector<std::string>> filters;  // {name, extensions...}
    };
    // openDirectory wins over openFile, and its spelling is case-sensitive. A "*" is removed from
    // a filter's extensions, and a filter left with none is dropped: "Any" disappears, while "Zip"
    // keeps zip and ZIP as given. The array case spells out json::array because plain braces
    // around pairs that start with a string would build an object.
    const std::vector<Case> cases = {
        {json::object(), PickKind::File, {}},
        {{{"properties", {"openDirectory", "openFile"}}}, PickKind::Folder, {}},
        {{{"properties", {"opendirectory"}}}, PickKind::File, {}},
        {{{"filters", nullptr}, {"properties", nullptr}}, PickKind::File, {}},
        {{{"filters",
           {{{"name", "Any"}, {"extensions", {"*"}}},
            {{"name", "Zip"}, {"extensions", {"*", "zip", "ZIP"}}}}}},
         PickKind::File,
         {{"Zip", "zip", "ZIP"}}},
        {json::array(
             {json::array({json::array({"Toc", json::array({"toc"})})}), json::array({"openDirectory"})}),
         PickKind::Folder,
         {{"Toc", "toc"}}},
        {{{"filters", {{{"name", "Empty"}, {"extensions", json::array()}}}}}, PickKind::File, {}},
    };
    for (const auto& c : cases) {
        auto request = parse_open_dialog_options(c.options);
        ASSERT_TRUE(request) << c.options.dump() << ": " << request.error();
        EXPECT_EQ(request->kind, c.kind) << c.options.dump();
        std::vector<std::vector<std::string>> filters;
        // Flattens a filter to its name followed by its extensions, the form the cases use.
        for (const auto& filter : request->filters) {
            std::vector<std::string> row{filter.name};
            row.insert(row.end(), filter.extensions.begin(), filter.extensions.end());
            filters.push_back(row);
        }
        EXPECT_EQ(filters, c.filters) << c.options.dump();
    }
}

TEST(OpenDialogOptions, RefusesIllShapedOptions) {
    struct Case {
        json options;
        const char* reason;
    };
    // The array forms need their exact length, so one element is refused for the options and for a
    // filter alike. A missing name and a null name give different texts.
    const std::vector<Case> cases = {
        {"x", "invalid type: string \"x\", expected struct OpenDialogOptions"},
        {json::array({nullptr}), "invalid length 1, expected struct OpenDialogOptions with 2 elements"},
        {{{"properties", "openDirectory"}}, "invalid type: string \"openDirectory\", expected a sequence"},
        {{{"properties", {1}}}, "invalid type: integer `1`, expected a string"},
        {{{"filters", {{{"extensions", {"zip"}}}}}}, "missing field `name`"},
        {{{"filters", {{{"name", "Zip"}}}}}, "missing field `extensions`"},
        {{{"filters", {{{"name", nullptr}, {"extensions", {"zip"}}}}}},
         "invalid type: null, expected a string"},
        {{{"filters", {json::array({"Zip"})}}},
         "invalid length 1, expected struct DialogFilter with 2 elements"},
    };
    for (const auto& c : cases) {
        auto request = parse_open_dialog_options(c.options);
        ASSERT_FALSE(request) << c.options.dump();
        EXPECT_EQ(request.error(), c.reason) << c.options.dump();
    }
}

}  // namespace
}  // namespace kestrova
