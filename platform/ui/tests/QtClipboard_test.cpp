// The platform clipboard through the system clipboard: blocks copied in the program reach Qt's clipboard,
// and what another program put there is what the program pastes.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstring>

#include "ui/QtClipboard.h"

namespace ui {
namespace {

std::vector<uint8_t> Bytes(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text) + 1);
}

TEST(QtClipboard, BlocksTravelBothWays) {
    ScopedQtClipboard backend;
    const plat::UINT spc = plat::RegisterClipboardFormat("SPC");
    ASSERT_TRUE(plat::OpenClipboard(nullptr));
    ASSERT_TRUE(plat::EmptyClipboard());
    ASSERT_TRUE(plat::SetClipboardData(spc, {0x4B, 0x00, 0x01, 0xFF}));
    ASSERT_TRUE(plat::SetClipboardData(plat::CF_TEXT, Bytes("400\t1.5\r\n")));
    ASSERT_TRUE(plat::CloseClipboard());
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text().toStdString(), "400\t1.5\r\n");
    const QByteArray image = data->data("application/x-lumo-spc");
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()),
              (std::vector<uint8_t>{0x4B, 0x00, 0x01, 0xFF}));

    // Another program copies a spectrum and text: opening the clipboard takes them in.
    auto* other = new QMimeData;
    other->setText("500\t2");
    other->setData("application/x-lumo-spc", QByteArray("\x4B\x01", 2));
    QGuiApplication::clipboard()->setMimeData(other);
    ASSERT_TRUE(plat::OpenClipboard(nullptr));
    EXPECT_EQ(plat::GetClipboardData(spc), (std::vector<uint8_t>{0x4B, 0x01}));
    EXPECT_EQ(plat::GetClipboardData(plat::CF_TEXT), Bytes("500\t2"));
    ASSERT_TRUE(plat::CloseClipboard());
}

}  // namespace
}  // namespace ui
