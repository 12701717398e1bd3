#pragma once
// The system clipboard behind the platform's clipboard store, through Qt: text blocks travel as plain text,
// blocks of registered formats (a spectrum file image, for one) under a type of their own name, so a
// spectrum copied in one program can be pasted in another and back.
#include <string>

#include "plat/Clipboard.h"

namespace ui {

class QtClipboardBackend : public plat::ClipboardBackend {
  public:
    void Publish(const std::vector<plat::ClipboardBlock>& blocks) override;
    std::optional<std::vector<plat::ClipboardBlock>> Fetch() override;
};

// The MIME type a registered format travels under ("SPC" -> "application/x-lumo-spc").
std::string ClipboardMimeType(const std::string& formatName);

// Installs the backend for the life of the object.
class ScopedQtClipboard {
  public:
    ScopedQtClipboard() : previous_(plat::SetClipboardBackend(&backend_)) {}
    ~ScopedQtClipboard() { plat::SetClipboardBackend(previous_); }
    ScopedQtClipboard(const ScopedQtClipboard&) = delete;
    ScopedQtClipboard& operator=(const ScopedQtClipboard&) = delete;

  private:
    QtClipboardBackend backend_;
    plat::ClipboardBackend* previous_;
};

}  // namespace ui
