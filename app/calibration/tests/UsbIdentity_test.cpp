/*
 * Checks the identity record of a USB unit first as plain functions, where part, product and
 * device become bytes and the bytes become text, and then through the dialog that writes a record
 * to the boot flash and reads it back. The dialog's driver table copies to and from one shared
 * array, so a test can compare the stored bytes directly. Descriptor files and the folder setting
 * have to be in place before the dialog is initialised, because its part list is filled from them.
 */
#include "UsbIdentity.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <cstring>

#include "DescriptorFolder.h"
#include "DescriptorText.h"
#include "DriverTable.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "UsbIdentityDlg.h"

namespace {

using namespace calibration;

TEST(UsbIdentity, RecordsAreBuiltAndDecodedByteForByte) {
    // Sixteen-bit values lie low byte first: vendor 0x3A6C is stored as 6C 3A and product 0x1234
    // as 34 12. In the second row the part number QZ000000 yields 0xFF throughout, although the
    // same product and device are passed in.
    const struct {
        const char* part;
        uint16_t product, device;
        IdentityRecord bytes;
        const char* text;
    } cases[] = {
        {"QZ1234", 0x1234, 0x0002, {0xC0, 0x6C, 0x3A, 0x34, 0x12, 0x02, 0x00, 0x00},
         "Boot: 0xC0\nVendor: 0x3A6C\nProduct: 0x1234\nDevice: 0x0002\nReserved: 0x00\n"
         "Description: Unrecognized USB ID bits"},
        {"QZ000000", 0x1234, 0x0002, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "Boot: 0xFF\nVendor: 0xFFFF\nProduct: 0xFFFF\nDevice: 0xFFFF\nReserved: 0xFF\n"
         "Description: Blank Board USB ID bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        const IdentityRecord r = BuildIdentityRecord(c.part, c.product, c.device);
        EXPECT_EQ(r, c.bytes);
        EXPECT_EQ(DecodeIdentityRecord(r), c.text);
    }
}

// The unit's boot flash as the driver table reaches it: blank until written.
IdentityRecord g_Flash;

TEST(UsbIdentity, TheDialogWritesTheChosenPartsRecordAndReadsItBack) {
    plat::testing::TempHome home;
    plat::testing::ScriptedPrompt prompts;
    // The two descriptors write their numbers differently on purpose: "1234" and "0x5678" are both
    // read as hexadecimal, and "2" and "0003" both become a two-byte device number.
    plat::testing::WriteTextFile(home / "hd/QZ1234_a.hd", calibration::testing::DescriptorText("A", "1234", "2"));
    plat::testing::WriteTextFile(home / "hd/QZ5678_b.hd", calibration::testing::DescriptorText("B", "0x5678", "0003"));
    ASSERT_TRUE(WriteHardwareFolderSetting(home / "hd/"));
    g_Flash.fill(0xFF);
    DriverTable driver;
    driver.VRN_USB2_WriteBootFlash = [](void* image) {
        std::memcpy(g_Flash.data(), image, g_Flash.size());
        return 64;
    };
    driver.VRN_USB2_ReadBootFlash = [](void* buffer) {
        std::memcpy(buffer, g_Flash.data(), g_Flash.size());
        return 64;
    };

    // The part number is embedded in a longer string, so preselecting the second entry shows that
    // it is found inside the text.
    CUsbIdentityDlg dlg("SN QZ5678 rev B", driver);
    ASSERT_TRUE(dlg.InitDialog());
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Select Part Number");
    ASSERT_EQ(dlg.Combo()->count(), 2);
    EXPECT_EQ(dlg.Combo()->currentIndex(), 1);  // the part number the device reports
    EXPECT_EQ(dlg.OkButton()->text().toStdString(), "Write");
    EXPECT_EQ(dlg.SecondButton()->text().toStdString(), "Read");
    const IdentityRecord chosen{0xC0, 0x6C, 0x3A, 0x78, 0x56, 0x03, 0x00, 0x00};
    EXPECT_EQ(dlg.Record(), chosen);

    // A blank unit reads back as blank; writing keeps the dialog open and the unit holds the record.
    dlg.SecondButton()->click();
    EXPECT_NE(dlg.Text()->text().toStdString().find("Description: Blank Board USB ID bits"), std::string::npos);
    dlg.Combo()->setCurrentIndex(0);
    dlg.OkButton()->click();
    EXPECT_EQ(g_Flash, (IdentityRecord{0xC0, 0x6C, 0x3A, 0x34, 0x12, 0x02, 0x00, 0x00}));
    EXPECT_EQ(dlg.Result(), 0);
    // The earlier Read left the blank description on show; finding the product now means the text
    // follows the flash.
    dlg.SecondButton()->click();
    EXPECT_NE(dlg.Text()->text().toStdString().find("Product: 0x1234"), std::string::npos);
}

TEST(UsbIdentity, WithoutDescriptorsTheDialogOffersOnlyClosing) {
    plat::testing::TempHome home;
    plat::testing::ScriptedPrompt prompts;
    DriverTable driver;
    CUsbIdentityDlg dlg("QZ1", driver);
    ASSERT_TRUE(dlg.InitDialog());
    EXPECT_EQ(dlg.windowTitle().toStdString(), "No HD files found");
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    EXPECT_FALSE(dlg.SecondButton()->isEnabled());
    EXPECT_FALSE(dlg.Combo()->isEnabled());
}

}  // namespace
