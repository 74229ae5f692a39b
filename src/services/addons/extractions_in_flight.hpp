#pragma once

namespace kestrova {

// An archive unpacking into a game folder may outlive the page that asked for it (a reload, a
// crashed web process). While one runs, the stale-undo purge leaves unfinished placements alone:
// rolling one back then would race the files still being written.
class ExtractionInFlight {
  public:
    ExtractionInFlight();
    ~ExtractionInFlight();
    ExtractionInFlight(const ExtractionInFlight&) = delete;
    ExtractionInFlight& operator=(const ExtractionInFlight&) = delete;
};

bool any_extraction_in_flight();

}  // namespace kestrova
