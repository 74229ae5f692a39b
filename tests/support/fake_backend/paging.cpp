// WordPress's listing pages: the paging query values, the X-WP-Total headers and the paging errors.
#include "backend_state.hpp"

namespace kestrova::fake_backend {

// Turns a full record list into one WordPress-style page: int_param reads a paging value, giving
// -1 for text that is no number, and send_page refuses such out-of-range values before it slices,
// shapes and sends.
int int_param(const httplib::Request& request, const char* name, int fallback) {
    if (!request.has_param(name)) return fallback;
    try {
        return std::stoi(request.get_param_value(name));
    } catch (const std::exception&) {
        return -1;
    }
}

bool send_page(httplib::Response& response, const std::vector<Json>& records, int page, int per_page,
               const std::function<Json(const Json&)>& shape) {
    if (per_page < 1 || per_page > 100 || page < 1) {
        send_error(response, 400, "rest_invalid_param", "Invalid parameter(s): page, per_page");
        return false;
    }
    const auto total = static_cast<int>(records.size());
    // Rounds up: 21 records at 10 per page give (21 + 9) / 10 = 3 pages, and page 3 holds only
    // index 20.
    const int pages = (total + per_page - 1) / per_page;
    // An empty list has 0 pages, yet page 1 of it is answered with an empty array.
    if (page > std::max(pages, 1)) {
        send_error(response, 400, "rest_post_invalid_page_number",
                   "The page number requested is larger than the number of pages available.");
        return false;
    }
    Json body = Json::array();
    for (int i = (page - 1) * per_page; i < std::min(total, page * per_page); ++i) {
        body.push_back(shape ? shape(records[i]) : records[i]);
    }
    response.set_header("X-WP-Total", std::to_string(total));
    response.set_header("X-WP-TotalPages", std::to_string(pages));
    send_json(response, 200, body);
    return true;
}

}  // namespace kestrova::fake_backend
