/*
 * Counts live ExtractionInFlight objects in one atomic shared by all threads, so overlapping
 * extractions add up.
 */
#include "services/addons/extractions_in_flight.hpp"

#include <atomic>

namespace kestrova {
namespace {

std::atomic<int> g_running{0};

}  // namespace

ExtractionInFlight::ExtractionInFlight() { g_running.fetch_add(1); }
ExtractionInFlight::~ExtractionInFlight() { g_running.fetch_sub(1); }

bool any_extraction_in_flight() { return g_running.load() > 0; }

}  // namespace kestrova
