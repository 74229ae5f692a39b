/*
 * Gives failed setup commands one JSON shape; codes other than PERMISSION_DENIED pass through
 * unchanged, as does the message.
 */
#include "services/setup/setup_backup_format.hpp"

namespace kestrova {

json setup_failure_answer(const CommandError& error) {
    json answer = json::object();
    answer["success"] = false;
    answer["message"] = error.message;
    answer["errorCode"] = error.code == "PERMISSION_DENIED" ? std::string("EPERM") : error.code;
    return answer;
}

}  // namespace kestrova
