/*
 * Grants a reload while fewer than kMaxReloads were granted within kWindow; refused calls are not
 * recorded.
 */
#include "core/web_process_recovery.hpp"

namespace kestrova {

bool WebProcessRecovery::should_reload(bool requested, Clock::time_point now) {
    if (requested) return false;
    while (!m_reloads.empty() && now - m_reloads.front() >= kWindow) m_reloads.pop_front();
    if (m_reloads.size() >= kMaxReloads) return false;
    m_reloads.push_back(now);
    return true;
}

}  // namespace kestrova
