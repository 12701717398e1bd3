/*
 * Looks up a command id in one target's own tables, exact ids before ranges, and returns false
 * when nothing matches so that a caller can try another target.
 */
#include "ui/CmdTarget.h"

namespace ui {

// Registering an id again replaces its earlier handler.
void CCmdTarget::OnCommand(UINT id, Handler handler) {
    handlers_[id] = std::move(handler);
}

// Both ends are included. Ranges may overlap, and the one added first wins: after 10..20 and
// 15..30, id 17 goes to the first.
void CCmdTarget::OnCommandRange(UINT first, UINT last, std::function<void(UINT)> handler) {
    ranges_.push_back({first, last, std::move(handler)});
}

void CCmdTarget::OnUpdateCommandUI(UINT id, Updater updater) {
    updaters_[id] = std::move(updater);
}

bool CCmdTarget::HasHandler(UINT id) const {
    if (handlers_.count(id)) return true;
    for (const Range& r : ranges_) {
        if (id >= r.first && id <= r.last) return true;
    }
    return false;
}

// Ids covered only by a range are not listed.
std::vector<UINT> CCmdTarget::CommandIds() const {
    std::vector<UINT> ids;
    for (const auto& [id, handler] : handlers_) ids.push_back(id);
    return ids;
}

bool CCmdTarget::OnCmdMsg(UINT id) {
    if (auto it = handlers_.find(id); it != handlers_.end()) {
        // A copy: the handler may replace its own entry while it runs.
        Handler handler = it->second;
        handler();
        return true;
    }
    for (const Range& r : ranges_) {
        if (id >= r.first && id <= r.last) {
            // Copied because a handler that adds a range can make ranges_ move its elements
            // mid-call.
            auto handler = r.handler;
            handler(id);
            return true;
        }
    }
    return false;
}

bool CCmdTarget::OnUpdateCmdMsg(CCmdUI& state) {
    if (auto it = updaters_.find(state.m_nID); it != updaters_.end()) {
        // The framework enables a command before its update handler decides.
        state.enabled = true;
        Updater updater = it->second;
        updater(state);
        return true;
    }
    // Without an updater, having a handler is enough to enable the command.
    if (HasHandler(state.m_nID)) {
        state.enabled = true;
        return true;
    }
    return false;
}

}  // namespace ui
