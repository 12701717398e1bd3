#pragma once
// Commands by id, each with a handler and an optional enable/check update, the way the programs' menus and
// posted commands address them. A command is routed along a chain of targets (active view, its document,
// the child frame, the main frame, the application); the first target with a handler takes it.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plat/Types.h"

namespace ui {

using plat::BOOL;
using plat::DWORD;
using plat::LONG;
using plat::UINT;

// Framework command ids, as the programs' resources use them.
constexpr UINT ID_FILE_NEW = 0xE100;
constexpr UINT ID_FILE_OPEN = 0xE101;
constexpr UINT ID_FILE_CLOSE = 0xE102;
constexpr UINT ID_FILE_SAVE = 0xE103;
constexpr UINT ID_FILE_SAVE_AS = 0xE104;
constexpr UINT ID_WINDOW_NEW = 0xE130;
constexpr UINT ID_WINDOW_ARRANGE = 0xE131;
constexpr UINT ID_WINDOW_CASCADE = 0xE132;
constexpr UINT ID_WINDOW_TILE_HORZ = 0xE133;
constexpr UINT ID_WINDOW_TILE_VERT = 0xE134;
constexpr UINT ID_APP_ABOUT = 0xE140;
constexpr UINT ID_APP_EXIT = 0xE141;

// What an update handler says about one command: enabled, checked, and an optional new text.
class CCmdUI {
  public:
    explicit CCmdUI(UINT id) : m_nID(id) {}
    void Enable(BOOL on = 1) { enabled = on != 0; }
    void SetCheck(int check = 1) { checked = check; }
    void SetText(const std::string& newText) { text = newText; }

    UINT m_nID;
    bool enabled = false;
    int checked = 0;
    std::optional<std::string> text;
    // The frame refuses the command: no update handler ran, so the check mark and text are unknown.
    bool refused = false;
};

class CCmdTarget {
  public:
    using Handler = std::function<void()>;
    using Updater = std::function<void(CCmdUI&)>;

    virtual ~CCmdTarget() = default;

    // Message-map entries.
    void OnCommand(UINT id, Handler handler);
    void OnCommandRange(UINT first, UINT last, std::function<void(UINT)> handler);
    void OnUpdateCommandUI(UINT id, Updater updater);

    // Runs this target's own handler; true when there was one.
    virtual bool OnCmdMsg(UINT id);
    // Fills the state from this target's update handler, or enables a command this target handles;
    // false when the target knows nothing of the command.
    virtual bool OnUpdateCmdMsg(CCmdUI& state);
    bool HasHandler(UINT id) const;
    // The commands registered one by one (ranges not included), in id order.
    std::vector<UINT> CommandIds() const;

  private:
    struct Range {
        UINT first;
        UINT last;
        std::function<void(UINT)> handler;
    };
    std::map<UINT, Handler> handlers_;
    std::vector<Range> ranges_;
    std::map<UINT, Updater> updaters_;
};

}  // namespace ui
