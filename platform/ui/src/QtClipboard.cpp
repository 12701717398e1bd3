/*
 * Carries clipboard blocks between the platform layer and the Qt clipboard. Publish writes plain
 * text as ordinary text and named formats under a private MIME prefix; Fetch recognises that
 * prefix and rebuilds the blocks. Both do nothing off the user-interface thread.
 */
#include "ui/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <cctype>

namespace ui {

namespace {

constexpr const char* kTypePrefix = "application/x-lumo-";

// Only the user-interface thread may touch the system clipboard.
bool OnGuiThread() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

// Lower case is the form on the clipboard and Fetch returns upper case, so "MyData" travels as
// "application/x-lumo-mydata" and comes back as "MYDATA".
std::string ClipboardMimeType(const std::string& formatName) {
    std::string type = kTypePrefix;
    for (char c : formatName) type += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

void QtClipboardBackend::Publish(const std::vector<plat::ClipboardBlock>& blocks) {
    if (!OnGuiThread()) return;
    auto* data = new QMimeData;
    for (const plat::ClipboardBlock& block : blocks) {
        const QByteArray bytes(reinterpret_cast<const char*>(block.data.data()),
                               static_cast<qsizetype>(block.data.size()));
        if (block.format == plat::CF_TEXT) {
            // A text block ends at its terminator.
            const qsizetype end = bytes.indexOf('\0');
            data->setText(QString::fromLatin1(end >= 0 ? bytes.left(end) : bytes));
        } else if (!block.name.empty()) {
            // A block that is neither text nor named has no type to travel under and is left out.
            data->setData(QString::fromStdString(ClipboardMimeType(block.name)), bytes);
        }
    }
    // The clipboard takes ownership of data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

std::optional<std::vector<plat::ClipboardBlock>> QtClipboardBackend::Fetch() {
    // No value means the clipboard could not be read from this thread; an empty list means it held
    // nothing usable.
    if (!OnGuiThread()) return std::nullopt;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    std::vector<plat::ClipboardBlock> blocks;
    if (!data) return blocks;
    for (const QString& type : data->formats()) {
        const std::string name = type.toStdString();
        if (name.rfind(kTypePrefix, 0) != 0) continue;
        const QByteArray bytes = data->data(type);
        plat::ClipboardBlock block;
        for (char c : name.substr(std::string(kTypePrefix).size()))
            block.name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        block.data.assign(bytes.begin(), bytes.end());
        blocks.push_back(std::move(block));
    }
    if (data->hasText()) {
        const QByteArray text = data->text().toLatin1();
        plat::ClipboardBlock block{plat::CF_TEXT, {}, {text.begin(), text.end()}};
        // Puts back the terminator that Publish cut off: "ab" becomes three bytes.
        block.data.push_back(0);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

}  // namespace ui
