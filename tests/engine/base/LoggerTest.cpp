/*
 * Exercises the engine logger TFFLogger: how library log levels map to engine levels, level
 * filtering, joining library lines that arrive in pieces, collapsing repeated lines within one
 * job, delivering lines from worker threads to the main thread, tagging lines with jobs, parsing a
 * level option, and allowing only one application logger. Before each test the fixture clears the
 * library log state, sets the level to info and hooks OnLog. The hook records every delivered
 * line, together with the job current while OnLog runs, into Delivered. The tests then compare the
 * texts, senders, thread ids and jobs that were recorded.
 */
#include <atomic>
#include <cstdarg>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/FFApi.h"
#include "base/FFLog.h"
#include "base/PlatformBridge.h"

using namespace vx;

namespace {

// One delivered line as OnLog saw it. Job is read through CurrentLogJob during delivery, so it
// holds the job the logger delivered the line under.
struct TDelivered {
    void* Sender;
    uint32_t ThreadID;
    TLogLevel Level;
    std::string Text;
    TLogJobID Job;
};

// A library-style context: its first member points at its class.
struct TFakeContext {
    // The logger reads the class through the context pointer, so this member has to come first.
    const AVClass* Class;
};
// The prefix uses the name returned here, giving "[fake @ <address>]" in
// LibraryLineInPiecesIsJoinedWithOnePrefix.
const char* FakeItemName(void*) {
    return "fake";
}
const AVClass FakeClass = [] {
    AVClass c{};
    c.class_name = "FakeClass";
    c.item_name = FakeItemName;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}();
// The class a codec context logs through: only its name counts.
const AVClass CodecClass = [] {
    AVClass c = FakeClass;
    c.class_name = "AVCodecContext";
    return c;
}();

// Packs the variadic arguments into a va_list, as the library does before calling its log
// callback, so tests can call LibraryLogCallback the way the library would.
void LibraryLog(void* AContext, int ALevel, const char* AFormat, ...) {
    va_list args;
    va_start(args, AFormat);
    LibraryLogCallback(AContext, ALevel, AFormat, args);
    va_end(args);
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears any half-built line and repeat count left by an earlier test, so those cannot
        // join or collapse with this test's lines.
        ResetLibraryLogState();
        Logger.SetLogLevel(llInfo);
        // Runs for each line the logger delivers; the thread tests expect it to run on the main
        // thread.
        Logger.OnLog = [this](void* s, uint32_t t, TLogLevel l, const std::string& m) {
            Delivered.push_back({s, t, l, m, CurrentLogJob()});
        };
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& d : Delivered)
            out.push_back(d.Text);
        return out;
    }
    TFFLogger Logger;
    std::vector<TDelivered> Delivered;
};

// Each library level maps down to the nearest engine level at or below it. For example, 20 lies
// between error (16) and warning (24) and becomes error, and 56 becomes debug.
TEST(LogLevelTest, Conversions) {
    const struct {
        int Library;
        TLogLevel Level;
    } cases[] = {{-8, llQuiet},   {0, llPanic}, {8, llFatal},    {16, llError}, {20, llError},
                 {24, llWarning}, {32, llInfo}, {40, llVerbose}, {48, llDebug}, {56, llDebug}};
    for (const auto& c : cases)
        EXPECT_EQ(AVLevelToLogLevel(c.Library), c.Level) << c.Library;
    EXPECT_EQ(LogLevelToAVLevel(llQuiet), -8);
    EXPECT_EQ(LogLevelToAVLevel(llDebug), 48);
}

// At info, verbose still passes and debug does not; at quiet, verbose is dropped too. Engine lines
// are delivered at once on the calling thread, with that thread's id.
TEST_F(LoggerTest, EngineMessagesPassByLevelAndVerboseAboveQuiet) {
    Logger.Log(this, llVerbose, "verbose");
    Logger.Log(this, llDebug, "debug");
    Logger.LogF(this, llError, "error %d", 7);
    Logger.SetLogLevel(llQuiet);
    Logger.Log(this, llVerbose, "quiet verbose");
    Logger.Log(this, llDebug, "quiet debug");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"verbose", "error 7"}));
    EXPECT_EQ(Delivered[0].Sender, this);
    EXPECT_EQ(Delivered[0].ThreadID, CurrentThreadID());
}

// Pieces without a trailing newline are held until the newline arrives. The prefix is added once
// for the whole line, and the logger itself, not the context, is the sender.
TEST_F(LoggerTest, LibraryLineInPiecesIsJoinedWithOnePrefix) {
    TFakeContext ctx{&FakeClass};
    LibraryLog(&ctx, AV_LOG_WARNING, "first %d, ", 1);
    LibraryLog(&ctx, AV_LOG_WARNING, "second, ");
    EXPECT_TRUE(Delivered.empty());
    LibraryLog(&ctx, AV_LOG_WARNING, "third\n");
    ASSERT_EQ(Delivered.size(), 1u);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[fake @ %p]", static_cast<void*>(&ctx));
    EXPECT_EQ(Delivered[0].Text, std::string(prefix) + "first 1, second, third");
    EXPECT_EQ(Delivered[0].Sender, &Logger);
    EXPECT_EQ(Delivered[0].Level, llWarning);
}

// Trace: the first "same" is delivered and the next two are counted. The notice "repeated 2 times"
// goes out when "other" breaks the run. A single repeat of "other" produces no notice.
TEST_F(LoggerTest, RepeatedLibraryLinesCollapse) {
    for (int i = 0; i < 3; ++i)
        LibraryLog(nullptr, AV_LOG_ERROR, "same\n");
    LibraryLog(nullptr, AV_LOG_ERROR, "other\n");
    LibraryLog(nullptr, AV_LOG_ERROR, "other\n"); // one repeat: no notice
    LibraryLog(nullptr, AV_LOG_ERROR, "last\n");
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"same", "    Last message repeated 2 times", "other", "last"}));
}

// The same line of two jobs is each job's own; a repeat notice goes with the repeated line.
TEST_F(LoggerTest, RepeatsCollapseWithinOneJobOnly) {
    // Each iteration opens a scope for one job. The three lines of first collapse, and the two
    // lines of second do not join first's run. The last line carries job 0.
    const TLogJobID first = NewLogJobID(), second = NewLogJobID();
    for (const TLogJobID job : {first, first, first, second, second}) {
        TLogJobScope scope(job);
        LibraryLog(nullptr, AV_LOG_ERROR, "same\n");
    }
    LibraryLog(nullptr, AV_LOG_ERROR, "last\n");
    const std::vector<std::pair<TLogJobID, std::string>> expected = {
        {first, "same"}, {first, "    Last message repeated 2 times"}, {second, "same"}, {0, "last"}};
    std::vector<std::pair<TLogJobID, std::string>> delivered;
    for (const auto& d : Delivered)
        delivered.emplace_back(d.Job, d.Text);
    EXPECT_EQ(delivered, expected);
}

// The debug line falls below info. The null %s call has no newline, so it only flushes and
// delivers nothing.
TEST_F(LoggerTest, LibraryLevelFilterAndFlushOnlyCalls) {
    LibraryLog(nullptr, AV_LOG_DEBUG, "too detailed\n");
    LibraryLog(nullptr, AV_LOG_INFO, "%s", static_cast<const char*>(nullptr));
    LibraryLog(nullptr, AV_LOG_INFO, "%s\n", "shown");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"shown"}));
}

TEST_F(LoggerTest, ThreadsAssembleTheirOwnLines) {
    // Two workers interleave partial lines; deliveries reach the main thread.
    std::atomic<int> finished{0};
    // Each worker sends 20 lines, each split in two pieces, so a shared buffer would mix the two
    // workers' text.
    auto worker = [&](const char* AName) {
        for (int i = 0; i < 20; ++i) {
            LibraryLog(nullptr, AV_LOG_INFO, "%s part one ", AName);
            LibraryLog(nullptr, AV_LOG_INFO, "%d\n", i);
        }
        ++finished;
    };
    std::thread a(worker, "alpha"), b(worker, "beta");
    // Pumps the main thread's messages until both workers finish, which lets the deliveries they
    // posted run.
    WaitProcessingMessages([&] { return finished == 2; });
    a.join();
    b.join();
    // 40 lines: 2 workers times 20 lines, each starting with exactly one worker's name.
    ASSERT_EQ(Delivered.size(), 40u);
    for (const auto& d : Delivered) {
        EXPECT_TRUE(d.Text.rfind("alpha part one ", 0) == 0 || d.Text.rfind("beta part one ", 0) == 0)
            << d.Text;
        // The line is delivered on the main thread but keeps the id of the worker that logged it.
        EXPECT_NE(d.ThreadID, CurrentThreadID());
    }
}

// A line carries the job of the thread that logs it; on a thread that works for no job (the
// library's own), the job its codec context, or the copy a frame thread made of it, was tagged
// with. A context's user data that is not such a tag is no job.
TEST_F(LoggerTest, LinesCarryTheJobTheyWereLoggedFor) {
    const TLogJobID job = NewLogJobID(), other = NewLogJobID(), never = NewLogJobID();
    AVCodecContext tagged{}, untagged{}, foreign{}, stale{};
    for (AVCodecContext* c : {&tagged, &untagged, &foreign, &stale})
        c->av_class = &CodecClass;
    {
        TLogJobScope scope(job);
        // Marks the context with the job current on this thread.
        TagLogJob(&tagged);
        {
            TLogJobScope inner(other);
            EXPECT_EQ(CurrentLogJob(), other);
        }
        EXPECT_EQ(CurrentLogJob(), job);
    }
    EXPECT_EQ(CurrentLogJob(), 0u);
    TagLogJob(&untagged); // no job on this thread: left alone
    // Copied by value, the way a frame thread copies its codec context; the copy must still
    // resolve to job.
    const AVCodecContext copy = tagged;
    foreign.opaque = &foreign;
    // The context's user data holds a raw job id that was never given by tagging; it must not
    // count as that job.
    stale.opaque = reinterpret_cast<void*>(static_cast<uintptr_t>(never));
    TFakeContext fake{&FakeClass};
    struct TCase {
        const char* Name;
        TLogJobID ThreadJob;
        void* Context; // null: an engine line
        TLogJobID Expected;
    };
    const TCase cases[] = {
        {"engine line of a job's thread", other, nullptr, other},
        {"library line of a job's thread", other, &tagged, other},
        {"tagged context", 0, &tagged, job},
        {"frame thread's copy", 0, const_cast<AVCodecContext*>(&copy), job},
        {"untagged context", 0, &untagged, 0},
        {"user data of its own", 0, &foreign, 0},
        {"a job's id never tagged", 0, &stale, 0},
        {"another kind of context", 0, &fake, 0},
        {"no context", 0, nullptr, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Delivered.clear();
        // From a worker; the line is delivered on the main thread, with its job.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            TLogJobScope scope(c.ThreadJob);
            // When a case has a context, or the thread has no job, the line goes through the
            // library callback; otherwise it goes through the engine logger.
            if (c.Context || c.ThreadJob == 0)
                LibraryLog(c.Context, AV_LOG_ERROR, "%s\n", c.Name);
            else
                Logger.Log(nullptr, llError, c.Name);
            done = true;
        });
        WaitProcessingMessages([&] { return done.load(); });
        worker.join();
        ASSERT_EQ(Delivered.size(), 1u);
        EXPECT_EQ(Delivered[0].Job, c.Expected);
    }
    EXPECT_EQ(CurrentLogJob(), 0u);
}

// Names are matched without regard to case, and numbers are library levels: 20 maps to error, as
// in the conversion table. An unknown name, an empty string, trailing characters or an overflowing
// number throws invalid_argument.
TEST_F(LoggerTest, OptLogLevel) {
    Logger.OptLogLevel("WaRnInG");
    EXPECT_EQ(Logger.LogLevel(), llWarning);
    Logger.OptLogLevel("20");
    EXPECT_EQ(Logger.LogLevel(), llError);
    Logger.OptLogLevel("-8");
    EXPECT_EQ(Logger.LogLevel(), llQuiet);
    for (const char* bad : {"loud", "", "12x", "99999999999999999999"})
        EXPECT_THROW(Logger.OptLogLevel(bad), std::invalid_argument) << bad;
}

// The fixture's Logger is the global one, and constructing another while it lives throws.
TEST_F(LoggerTest, OnlyOneApplicationLogger) {
    EXPECT_EQ(&GetLogger(), &Logger);
    try {
        TFFLogger second;
        FAIL() << "a second application logger must be refused";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Allow creating only one instance of TFFLogger.");
    }
}

// With no application logger alive, GetLogger returns an automatically created one. An application
// logger takes its place for as long as it lives, and afterwards an automatic one is returned
// again.
TEST(LoggerLifetimeTest, ApplicationLoggerReplacesTheAutoCreatedOne) {
    TFFLogger& automatic = GetLogger();
    EXPECT_TRUE(automatic.AutoCreated());
    {
        TFFLogger application;
        EXPECT_EQ(&GetLogger(), &application);
        EXPECT_FALSE(application.AutoCreated());
    }
    EXPECT_TRUE(GetLogger().AutoCreated());
}

} // namespace
