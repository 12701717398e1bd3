// "Repeatability Test" and "Load Buffer File" through their menu commands on the simulated unit: the loop
// writes its numbered dark, reference and sample files until the command is selected again; a logged
// buffer file is read back, a malformed one is refused with a message and changes nothing.
#include "tests/InstrumentProcedureRun.h"
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

#include "CalibrationMenu.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ProgressDlg.h"
#include "WriterRule.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace {

using RepeatabilityRun = InstrumentProcedureRun;

TEST_F(RepeatabilityRun, WritesNumberedFilesUntilSelectedAgain) {
    Start("");
    std::filesystem::create_directories(plat::ResolvePath("c:\\Vrn32\\Log\\"));
    prompts.AnswerAllMessages(plat::IDOK);
    CRepeatabilityTest& rep = tests->m_Repeatability;
    bool selectedAgain = false;
    QTimer selector;
    QObject::connect(&selector, &QTimer::timeout, [&] {
        if (selectedAgain || rep.m_Passes < 2) return;
        selectedAgain = true;
        EXPECT_TRUE(frame->SendCommand(ID_REPEATABILITY_TEST));
    });
    selector.start(0);
    const int lamp = frame->ShutterState();
    ASSERT_TRUE(frame->SendCommand(ID_REPEATABILITY_TEST));
    ASSERT_TRUE(selectedAgain);
    EXPECT_EQ(rep.m_Running, 0);
    // The pass under way when the command came again is finished.
    EXPECT_EQ(rep.m_Passes, 3);
    const std::string folder = plat::ResolvePath(tests->m_TestLogFolder);
    EXPECT_EQ(tests->m_TestLogFolder.rfind("c:\\Vrn32\\Log\\", 0), 0u);
    for (const char* stem : {"Dark_", "Ref_", "Sample_"}) {
        for (int k = 1; k <= 3; ++k)
            EXPECT_TRUE(std::filesystem::exists(folder + "/" + stem + plat::CrtFormat("%06d", k) + ".dat")) << stem << k;
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + stem + "000004.dat")) << stem;
    }
    const std::string dark = ReadFile(folder + "/Dark_000001.dat");
    EXPECT_GT(std::count(dark.begin(), dark.end(), '\n'), 1000) << dark.substr(0, 200);
    EXPECT_NE(ReadFile(folder + "/Sample_000003.dat").find("repeatability_test"), std::string::npos);
    // The lamp the passes switched is as the user had it.
    EXPECT_EQ(frame->ShutterState(), lamp);
}

// In a log folder the user may not write, each file of a pass it cannot write is named, and the test ends
// at the second selection as ever.
TEST_F(RepeatabilityRun, FilesItCannotWriteAreNamed) {
    Start("");
    const std::string parent = plat::ResolvePath("c:\\Vrn32\\Log\\");
    std::filesystem::create_directories(parent);
    ASSERT_EQ(chmod(parent.c_str(), 0555), 0);
    prompts.AnswerAllMessages(plat::IDOK);
    CRepeatabilityTest& rep = tests->m_Repeatability;
    bool selectedAgain = false;
    QTimer selector;
    QObject::connect(&selector, &QTimer::timeout, [&] {
        if (selectedAgain || rep.m_Passes < 1) return;
        selectedAgain = true;
        EXPECT_TRUE(frame->SendCommand(ID_REPEATABILITY_TEST));
    });
    selector.start(0);
    {
        plat::testing::WithoutFileOverride lowered;
        ASSERT_TRUE(lowered.Lowered());
        ASSERT_TRUE(frame->SendCommand(ID_REPEATABILITY_TEST));
    }
    ASSERT_EQ(chmod(parent.c_str(), 0755), 0);
    ASSERT_TRUE(selectedAgain);
    for (const char* name : {"Dark_000001.dat", "Ref_000001.dat", "Sample_000001.dat"}) {
        const std::string file = plat::ResolvePath(tests->m_TestLogFolder + name);
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
        bool named = false;
        for (const auto& message : prompts.Seen())
            named = named || message.text.find(file + ":") != std::string::npos;
        EXPECT_TRUE(named) << file;
    }
}

// Cancel in any progress window of a pass ends the test with that pass; the second selection of the command,
// kept for a run that would go on, is never needed.
class RepeatabilityCancel : public InstrumentProcedureRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(RepeatabilityCancel, InAnyProgressWindowEndsTheTest) {
    const std::string status = GetParam();
    {
        Start("");
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(plat::ResolvePath("c:\\Vrn32\\Log\\"));
        prompts.AnswerAllMessages(plat::IDYES);
        CRepeatabilityTest& rep = tests->m_Repeatability;
        bool pressed = false, selectedAgain = false;
        QTimer presser;
        QObject::connect(&presser, &QTimer::timeout, [&] {
            if (!pressed) {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* progress = dynamic_cast<CProgressDlg*>(w);
                    if (!progress || !progress->WindowExists() || progress->Status() != status) continue;
                    pressed = true;
                    progress->OnCancel();
                    return;
                }
            }
            if (!selectedAgain && rep.m_Passes >= 3) {
                selectedAgain = true;
                frame->SendCommand(ID_REPEATABILITY_TEST);
            }
        });
        presser.start(0);
        ASSERT_TRUE(frame->SendCommand(ID_REPEATABILITY_TEST));
        EXPECT_TRUE(pressed);
        EXPECT_FALSE(selectedAgain) << rep.m_Passes << " passes";
        EXPECT_LE(rep.m_Passes, 1);
        EXPECT_EQ(rep.m_Running, 0);
    }
}
INSTANTIATE_TEST_SUITE_P(ProgressWindows, RepeatabilityCancel,
                         ::testing::Values("Sampling internal calibration source...", "Sampling Level...",
                                           "Waiting for light source to stabilize..."));

// A logged buffer is buffered data: a header of start, end and step, then float values.
std::string BufferBytes(const std::vector<float>& words, size_t extraBytes) {
    std::string bytes(words.size() * 4 + extraBytes, '\0');
    std::memcpy(bytes.data(), words.data(), words.size() * 4);
    return bytes;
}

TEST_F(RepeatabilityRun, LoadBufferFileReadsItsValuesAndRefusesAMalformedOne) {
    Start("");
    auto write = [&](const std::string& name, const std::string& bytes) {
        plat::testing::WriteTextFile(home / name, bytes);
        return home / name;
    };
    const std::string good = write("good.log", BufferBytes({400, 402, 1, 100, 200, 300}, 0));
    const std::string headerOnly = write("empty.log", BufferBytes({400, 402, 1}, 0));
    CRepeatabilityTest& rep = tests->m_Repeatability;

    prompts.ExpectFile(good);
    ASSERT_TRUE(frame->SendCommand(ID_LOAD_BUFFER_FILE));
    ASSERT_TRUE(rep.m_Buffer);
    float first = 0;
    std::memcpy(&first, &rep.m_Buffer->header[0], 4);
    EXPECT_EQ(first, 400.0f);
    EXPECT_EQ(rep.m_Buffer->values.size(), 3u);
    EXPECT_EQ(frame->GetPaneText(kMessagePane), good + ": 3 values read.");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } bad[] = {
        {"torn.log", BufferBytes({400, 402, 1, 4}, 2), "it ends inside a value."},
        {"short.log", BufferBytes({400}, 0), "it is shorter than its header."},
        {"nostep.log", BufferBytes({400, 402, 0, 4}, 0), "it holds no whole spectrum by its start, end and step."},
        {"long.log", BufferBytes({0, 20000, 1, 4}, 0), "it holds no whole spectrum by its start, end and step."},
        {"nan.log", BufferBytes({400, 402, 1, 4, nan}, 0), "it holds a value that is not a number (value 2)."},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        prompts.ExpectFile(path).ExpectMessage(path + " is not a logged buffer file: " + c.why);
        ASSERT_TRUE(frame->SendCommand(ID_LOAD_BUFFER_FILE));
        prompts.VerifyAllShown();
        ASSERT_TRUE(rep.m_Buffer);
        EXPECT_EQ(rep.m_Buffer->values.size(), 3u);
    }
    // A pipe given as the file is refused at once, where a read would wait for a writer.
    const std::string pipe = home / "pipe.log";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    prompts.ExpectFile(pipe).ExpectMessage("Could not open " + pipe + ".");
    ASSERT_TRUE(frame->SendCommand(ID_LOAD_BUFFER_FILE));
    prompts.VerifyAllShown();
    EXPECT_EQ(rep.m_Buffer->values.size(), 3u);

    // A file far longer than a buffer (two terabytes, sparse) is read no further than the values kept, and
    // the status bar says the rest was left out; a read of the whole file could never be held.
    const std::string huge = write("huge.log", BufferBytes({400, 402, 1, 100, 200, 300}, 0));
    ASSERT_EQ(truncate(huge.c_str(), off_t{2} << 40), 0);
    prompts.ExpectFile(huge);
    ASSERT_TRUE(frame->SendCommand(ID_LOAD_BUFFER_FILE));
    prompts.VerifyAllShown();
    EXPECT_EQ(rep.m_Buffer->values.size(), 16384u);
    std::memcpy(&first, &rep.m_Buffer->values[2], 4);
    EXPECT_EQ(first, 300.0f);
    EXPECT_EQ(frame->GetPaneText(kMessagePane), huge + ": 16384 values read (the rest of the file left out).");

    prompts.ExpectFile(headerOnly);
    ASSERT_TRUE(frame->SendCommand(ID_LOAD_BUFFER_FILE));
    ASSERT_TRUE(rep.m_Buffer);
    EXPECT_TRUE(rep.m_Buffer->values.empty());
    prompts.VerifyAllShown();
}

// Random bytes, whether their length is whole words or not, are refused naming the file; the buffer read
// before and the traces shown stay as they were.
TEST_F(RepeatabilityRun, LoadBufferFileRefusesRandomBytes) {
    Start("");
    const int n = view->PointsPerTrace();
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; ++i) view->TraceValuesToWrite(0)[i] = 100.0f + float(i % 97);
    const std::vector<float> shown(view->GetTraceY(0), view->GetTraceY(0) + n);
    const int traces = view->TraceCount();
    const std::string good = home / "good.log";
    plat::testing::WriteTextFile(good, BufferBytes({400, 402, 1, 7}, 0));
    CRepeatabilityTest& rep = tests->m_Repeatability;
    prompts.ExpectFile(good);
    ASSERT_TRUE(frame->SendCommand(ID_LOAD_BUFFER_FILE));
    const std::string said = frame->GetPaneText(kMessagePane);

    std::mt19937 random(64);
    // Files of a user's size: a few dozen random bytes may read as a whole spectrum of one point.
    for (const size_t bytes : {4000, 4001, 4096, 100000}) {
        SCOPED_TRACE(bytes);
        std::string text(bytes, '\0');
        for (char& c : text) c = static_cast<char>(random() & 0xff);
        const std::string path = home / ("noise" + std::to_string(bytes) + ".log");
        plat::testing::WriteTextFile(path, text);
        prompts.ExpectFile(path).ExpectMessage(path + " is not a logged buffer file: it ");
        ASSERT_TRUE(frame->SendCommand(ID_LOAD_BUFFER_FILE));
        prompts.VerifyAllShown();
        ASSERT_TRUE(rep.m_Buffer);
        EXPECT_EQ(rep.m_Buffer->values.size(), 1u);
        EXPECT_EQ(frame->GetPaneText(kMessagePane), said);
    }
    EXPECT_EQ(view->TraceCount(), traces);
    EXPECT_EQ(std::vector<float>(view->GetTraceY(0), view->GetTraceY(0) + n), shown);
}

}  // namespace
#endif
