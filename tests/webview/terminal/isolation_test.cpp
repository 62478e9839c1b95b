#include "shell/webview/terminal/isolation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolquen::webview {
namespace {

TEST(SharedMemory, WhichHeadersIsolate) {
  const struct {
    std::optional<std::string_view> opener;
    std::optional<std::string_view> embedder;
    bool isolating = false;
  } cases[] = {
      {"same-origin", "require-corp", true},
      {"same-origin", "credentialless", true},
      {" same-origin\t", "require-corp; report-to=\"coep\"", true},
      {"same-origin;report-to=\"coop\"", " credentialless ", true},
      {"same-origin", std::nullopt, false},
      {std::nullopt, "require-corp", false},
      {"same-origin-allow-popups", "require-corp", false},
      {"noopener-allow-popups", "require-corp", false},
      {"unsafe-none", "require-corp", false},
      {"same-origin", "unsafe-none", false},
      // Tokens are case-sensitive; a header given twice reads as a list, which is no valid value.
      {"Same-Origin", "require-corp", false},
      {"same-origin", "Require-Corp", false},
      {"same-origin, same-origin", "require-corp", false},
      {"same-origin", "require-corp, require-corp", false},
      {"", "require-corp", false},
      {"same-origin", ";", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isolates(c.opener, c.embedder), c.isolating)
        << c.opener.value_or("(none)") << " / " << c.embedder.value_or("(none)");
  }
}

constexpr std::string_view terminal = "http://127.0.0.1:8478/animal/taquilla?app=1";
constexpr std::string_view other = "https://Other.Example/app";

struct Grant {
  std::vector<std::string> lines;
  SharedMemoryGrant grant{Log(
      LogLevel::error, [this](std::string_view line) { lines.emplace_back(line); }, [](int) {})};

  // A navigation of the terminal's view that starts a process (`starts`) and gets a response; what
  // the grant says of it, committed when it goes on.
  IsolatedResponse load(std::string_view address, bool isolating, bool starts = true) {
    grant.navigation_decided(address, true);
    if (starts) {
      started.push_back(grant.process_starting());
    }
    const IsolatedResponse response = grant.response(address, isolating);
    if (response == IsolatedResponse::go_on) {
      grant.committed();
    }
    return response;
  }
  // The ignored load ends and the address is loaded again: its process, and the grant's answer.
  IsolatedResponse again(std::string_view address, bool isolating, bool starts = true) {
    EXPECT_TRUE(grant.replacing());
    EXPECT_EQ(grant.replaced_load_ended(), address);
    EXPECT_FALSE(grant.replacing());
    return load(address, isolating, starts);
  }
  std::vector<bool> started;
};

TEST(SharedMemory, AnIsolatedTerminalComesAgainInTheOneProcessWithSharedMemory) {
  Grant fake;
  EXPECT_EQ(fake.load(terminal, true), IsolatedResponse::load_again);
  EXPECT_FALSE(fake.grant.terminal_process_shares_memory());
  EXPECT_EQ(fake.again(terminal, true), IsolatedResponse::go_on);
  EXPECT_TRUE(fake.grant.terminal_process_shares_memory());
  // Only the process started for the load again got it: not the first one, not a later one.
  EXPECT_FALSE(fake.grant.process_starting());
  EXPECT_EQ(fake.started, (std::vector<bool>{false, true}));
  // Its own navigations stay there; a page of another site goes to a new process without it, and
  // coming back asks for one again.
  EXPECT_EQ(fake.load(terminal, true, false), IsolatedResponse::go_on);
  EXPECT_TRUE(fake.grant.terminal_process_shares_memory());
  EXPECT_EQ(fake.load(other, false), IsolatedResponse::go_on);
  EXPECT_FALSE(fake.grant.terminal_process_shares_memory());
  EXPECT_EQ(fake.load(terminal, true), IsolatedResponse::load_again);
  EXPECT_EQ(fake.again(terminal, true), IsolatedResponse::go_on);
  // A crash of the isolated page: its process was the terminal's alone, and the page gets shared
  // memory again.
  EXPECT_TRUE(fake.grant.process_ended());
  EXPECT_FALSE(fake.grant.terminal_process_shares_memory());
  EXPECT_EQ(fake.load(terminal, true), IsolatedResponse::load_again);
  EXPECT_TRUE(fake.lines.empty());
}

// Two windows of one process, one web context: a process another window's terminal took is not this
// one's, which stays armed for the process that comes for it.
TEST(SharedMemory, AProcessTakenByAnotherWindowLeavesTheSwitchArmed) {
  Grant fake;
  EXPECT_EQ(fake.load(terminal, true), IsolatedResponse::load_again);
  EXPECT_TRUE(fake.grant.replacing());
  fake.grant.replaced_load_ended();
  fake.grant.navigation_decided(terminal, true);
  EXPECT_FALSE(fake.grant.process_starting(false));
  EXPECT_FALSE(fake.grant.holds_shared_process());
  EXPECT_TRUE(fake.grant.process_starting());
  EXPECT_TRUE(fake.grant.holds_shared_process());
  EXPECT_EQ(fake.grant.response(terminal, true), IsolatedResponse::go_on);
}

TEST(SharedMemory, ATerminalThatStopsBeingIsolatedInItsProcessIsNeverGivenItAgain) {
  Grant fake;
  EXPECT_EQ(fake.load(terminal, true), IsolatedResponse::load_again);
  // Its answer in the process with shared memory is not isolating: the guard ends the process.
  EXPECT_EQ(fake.again(terminal, false, true), IsolatedResponse::go_on);
  EXPECT_TRUE(fake.grant.process_ended());
  EXPECT_EQ(fake.lines,
            (std::vector<std::string>{"ERR | Shared memory is off from now on for http://127.0.0.1:8478: "
                                      "its page is no longer cross-origin isolated\n"}));
  // Isolated again, from any address of that origin: no load again, no loop.
  EXPECT_EQ(fake.load("http://127.0.0.1:8478/other", true), IsolatedResponse::go_on);
  EXPECT_FALSE(fake.grant.process_starting());
  EXPECT_FALSE(fake.grant.process_ended());
  // Another origin still gets it.
  EXPECT_EQ(fake.load(other, true), IsolatedResponse::load_again);
  EXPECT_EQ(fake.again(other, true), IsolatedResponse::go_on);
  EXPECT_TRUE(fake.grant.terminal_process_shares_memory());
  EXPECT_EQ(fake.lines.size(), 1U);
}

TEST(SharedMemory, TheGuardsWordRefusesTheOriginItsProcessWasStartedFor) {
  Grant fake;
  EXPECT_EQ(fake.load(terminal, true), IsolatedResponse::load_again);
  EXPECT_EQ(fake.again(terminal, true), IsolatedResponse::go_on);
  // The page is isolated, one of its documents (a frame, a window) is not.
  fake.grant.guard_ended();
  EXPECT_TRUE(fake.grant.process_ended());
  EXPECT_EQ(fake.lines,
            (std::vector<std::string>{"ERR | Shared memory is off from now on for http://127.0.0.1:8478: "
                                      "its page is no longer cross-origin isolated\n"}));
  EXPECT_EQ(fake.load(terminal, true), IsolatedResponse::go_on);
  EXPECT_FALSE(fake.grant.process_starting());
}

TEST(SharedMemory, WhatIsAskedAgain) {
  Grant fake;
  // The page's own address, fragment and all; where it was redirected, the address it ended at.
  fake.grant.navigation_decided("http://127.0.0.1:8478/app#/sales", true);
  EXPECT_EQ(fake.grant.response("http://127.0.0.1:8478/app", true), IsolatedResponse::load_again);
  EXPECT_EQ(fake.grant.replaced_load_ended(), "http://127.0.0.1:8478/app#/sales");
  fake.grant.navigation_decided("http://127.0.0.1:8478/sign-in#x", true);
  EXPECT_EQ(fake.grant.response("http://127.0.0.1:8478/app", true), IsolatedResponse::load_again);
  EXPECT_EQ(fake.grant.replaced_load_ended(), "http://127.0.0.1:8478/app");
  // A form's answer is never asked for again: it stays without shared memory.
  Grant posted;
  posted.grant.navigation_decided(terminal, false);
  EXPECT_EQ(posted.grant.response(terminal, true), IsolatedResponse::go_on);
  EXPECT_FALSE(posted.grant.replacing());
}

TEST(SharedMemory, TheSwitchLapsesWhenItsProcessDoesNotCome) {
  Grant fake;
  // The load asked again fails before any process starts: the switch is not left for another.
  EXPECT_EQ(fake.load(terminal, true), IsolatedResponse::load_again);
  fake.grant.replaced_load_ended();
  fake.grant.navigation_decided(terminal, true);
  fake.grant.load_failed();
  EXPECT_FALSE(fake.grant.process_starting());
  // Answered from the process it had (none started): the switch lapses at the response, and after
  // two such rounds the page is not asked again.
  EXPECT_EQ(fake.load(terminal, true, false), IsolatedResponse::load_again);
  EXPECT_EQ(fake.again(terminal, true, false), IsolatedResponse::go_on);
  EXPECT_FALSE(fake.grant.process_starting());
  EXPECT_FALSE(fake.grant.terminal_process_shares_memory());
  // WebKit may start another process for the document after the response: the document is there.
  Grant late;
  EXPECT_EQ(late.load(terminal, true), IsolatedResponse::load_again);
  late.grant.replaced_load_ended();
  late.grant.navigation_decided(terminal, true);
  EXPECT_TRUE(late.grant.process_starting());
  EXPECT_EQ(late.grant.response(terminal, false), IsolatedResponse::go_on);
  EXPECT_FALSE(late.grant.process_starting());
  late.grant.committed();
  EXPECT_FALSE(late.grant.terminal_process_shares_memory());
  EXPECT_FALSE(late.grant.process_ended());
}

}  // namespace
}  // namespace tolquen::webview
