#include "shell/pages/page_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/names.hpp"
#include "shell/pages/frontend_assets.hpp"
#include "shell/pages/scripts.hpp"

namespace tolquen::pages {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::string_view kIndex =
    "<!DOCTYPE html>\n<html>\n  <head>\n    <title>t</title>\n  </head>\n</html>\n";
// The index with both script tags put directly after the head's start tag, ahead of the newline
// that followed it. The channel script comes before the bridge script, and both come before
// anything else in the head.
constexpr std::string_view kServedIndex =
    "<!DOCTYPE html>\n<html>\n  <head><script src=\"/tolquen/channel.js\"></script>"
    "<script src=\"/tolquen/bridge.js\"></script>\n    <title>t</title>\n  </head>\n</html>\n";
constexpr std::string_view kPng = "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR";

// An asset set shaped like the program's, plus files that probe the edges: a shadowed reserved
// path, files outside the root and names that need decoding.
const AssetFile kFiles[] = {
    {"app/secret.txt", "outside the root"},
    {"app/dist/index.html", kIndex},
    {"app/dist/main.js", "console.log(1);"},
    {"app/dist/page.html", "<p>other</p>"},
    {"app/dist/logo.png", kPng},
    {"app/dist/notes", "plain text"},
    {"app/dist/a b.txt", "spaced"},
    {"app/dist/tolquen/channel.js", "shadowed"},
    {"app/dist/sub/inner.js", "inner"},
};

struct Fixture : ::testing::Test {
  // Must stay declared before the server: members are initialised in order, and the server's
  // initialiser calls test_log(), whose callback appends here. The order also keeps the vector
  // alive until the server is gone.
  std::vector<std::string> log_lines;
  PageServer server = PageServer::build(AssetTree{kFiles}, "{\"main\":{}}", test_log()).value();

  Log test_log() {
    return Log(
        LogLevel::error, [this](std::string_view line) { log_lines.emplace_back(line); }, [](int) {});
  }
  Response get(const std::string& target) const { return server.serve({"GET", target}); }
};

// The headers expected for a file other than the index: type, then length, and no Accept-Ranges.
// The cases compare by position, so the order matters.
Headers typed(std::string_view type, std::size_t length) {
  return {{"Content-Type", std::string(type)}, {"Content-Length", std::to_string(length)}};
}

TEST_F(Fixture, AnswersEachKindOfRequest) {
  const Headers page_headers = {{"Content-Type", "text/html; charset=utf-8"},
                                {"Accept-Ranges", "bytes"},
                                {"Content-Length", std::to_string(kServedIndex.size())}};
  const struct {
    std::string method;
    std::string target;
    int status;
    Headers headers;
    std::string body;
  } cases[] = {
      {"GET", "/", 200, page_headers, std::string(kServedIndex)},
      {"GET", "/index.html", 200, page_headers, std::string(kServedIndex)},
      {"GET", "/?app=1", 200, page_headers, std::string(kServedIndex)},
      {"GET", "/%69ndex.html", 200, page_headers, std::string(kServedIndex)},
      {"GET", "http://tolquen.localhost/", 200, page_headers, std::string(kServedIndex)},
      {"GET", "http://tolquen.localhost", 200, page_headers, std::string(kServedIndex)},
      {"GET", "/main.js", 200, typed("text/javascript; charset=utf-8", 15), "console.log(1);"},
      {"GET", "/sub/inner.js?v=2", 200, typed("text/javascript; charset=utf-8", 5), "inner"},
      {"GET", "/page.html", 200, typed("text/html; charset=utf-8", 12), "<p>other</p>"},
      {"GET", "/logo.png", 200, typed("image/png", kPng.size()), std::string(kPng)},
      {"GET", "/notes", 200, typed("text/plain", 10), "plain text"},
      {"GET", "/a%20b.txt", 200, typed("text/plain", 6), "spaced"},
      {"GET", "/missing.png", 404, {}, ""},
      {"GET", "/sub/", 404, {}, ""},
      {"GET", "/sub", 404, {}, ""},
      {"GET", "/tolquen/", 404, {}, ""},
      {"HEAD", "/", 405, {}, ""},
      {"POST", "/", 405, {}, ""},
      {"get", "/", 405, {}, ""},
      {"POST", "/missing", 405, {}, ""},
  };
  for (const auto& c : cases) {
    const Response response = server.serve({c.method, c.target});
    SCOPED_TRACE(c.method + " " + c.target);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    ASSERT_EQ(response.headers.size(), c.headers.size());
    for (std::size_t i = 0; i < c.headers.size(); ++i) {
      EXPECT_EQ(response.headers[i].name, c.headers[i].name);
      EXPECT_EQ(response.headers[i].value, c.headers[i].value);
    }
  }
  EXPECT_THAT(log_lines, IsEmpty());
}

// The asset set holds a file at the channel script's own path with the body "shadowed", which must
// not be what comes back.
TEST_F(Fixture, ReservedScriptsBeatAssetFiles) {
  const Response channel = get(std::string(names::message_channel_path));
  EXPECT_EQ(channel.status, 200);
  EXPECT_EQ(channel.body, message_channel_script);
  EXPECT_EQ(channel.headers.front().value, "text/javascript; charset=utf-8");

  // The query is dropped before the path is matched with the reserved ones, so "?x" still finds
  // the script.
  const Response bridge = get(std::string(names::bridge_script_path) + "?x");
  EXPECT_EQ(bridge.status, 200);
  // The description given to the fixture's build comes first, as an assignment the script after it
  // can read.
  EXPECT_EQ(bridge.body, "window.__tolquenBindings = '{\"main\":{}}';\n" + std::string(bridge_script));
  // Asked for in lower case, so the lookup has to ignore case.
  EXPECT_EQ(*find_header(bridge.headers, "content-length"), std::to_string(bridge.body.size()));
}

// Dot and empty segments are refused, not normalised: "/./main.js" and "//main.js" are 404
// although main.js exists. "/app/secret.txt" fails for another reason: names are taken below
// app/dist, where there is no such file.
TEST_F(Fixture, NothingOutsideTheRootCanBeReached) {
  for (const std::string& target : std::vector<std::string>{
           "/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/..%5csecret.txt",
           "/sub/../../secret.txt", "/./main.js", "//main.js", "/main.js%00.png", "/main.js%00", "/\\main.js",
           "/app/secret.txt", "/" + std::string(10000, 'a')}) {
    EXPECT_EQ(get(target).status, 404) << target;
  }
}

// The server sees no request header, the conditional ones included, and offers no validator: the
// page is sent whole every time.
TEST_F(Fixture, TheStartPageIsSentWholeWithoutValidators) {
  const Response response = get("/");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, kServedIndex);
  for (std::string_view absent : {"Cache-Control", "ETag", "Last-Modified"}) {
    EXPECT_EQ(find_header(response.headers, absent), nullptr) << absent;
  }
}

// A broken escape is an error, unlike a well-formed path that names nothing, which is 404. The
// same message goes to the page and to the log, and ElementsAre insists on a single line.
TEST_F(Fixture, AFailureIsAnswered500AndLogged) {
  const Response response = get("/bad%zzescape");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, "invalid URL escape \"%zz\"");
  EXPECT_THAT(log_lines, ElementsAre("ERR | Unable to serve /bad%zzescape: invalid URL escape \"%zz\"\n"));
}

// Requests are served on tasks of their own, concurrently; the sanitizer presets watch this one.
TEST(PageServerConcurrency, ServesFromManyThreadsAtOnce) {
  std::mutex mutex;
  std::size_t failures_logged = 0;
  const Log log(
      LogLevel::error,
      [&](std::string_view) {
        const std::lock_guard lock(mutex);
        ++failures_logged;
      },
      [](int) {});
  const PageServer server = PageServer::build(AssetTree{kFiles}, "{}", log).value();
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&server, &wrong, t] {
      for (int i = 0; i < 200; ++i) {
        const Response page = server.serve({"GET", "/"});
        const Response bad = server.serve({"GET", "/%zz"});
        const Response logo = server.serve({"GET", "/logo.png"});
        if (page.body != kServedIndex || bad.status != 500 || logo.body != kPng) {
          ++wrong[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_THAT(wrong, ::testing::Each(0));
  EXPECT_EQ(failures_logged, 4u * 200u);
}

// An index at the top wins even over folders that sort before it. Otherwise the first one in a
// walk by segment is taken: "a/z" beats "a-b" because folder "a" sorts before "a-b", although as
// plain strings "a-b/" would come before "a/". The file name must match exactly, with case, so of
// the last row only "w" counts.
TEST(PageServerBuild, ChoosesTheAssetRoot) {
  const struct {
    std::vector<AssetFile> files;
    std::string root;
  } cases[] = {
      {{{"index.html", "top"}, {"a/index.html", "a"}}, ""},
      {{{"frontend/dist/index.html", "x"}}, "frontend/dist"},
      {{{"b/index.html", "b"}, {"a/z/index.html", "az"}, {"a-b/index.html", "ab"}}, "a/z"},
      {{{"a/index.html", "a"}, {"a/b/index.html", "ab"}}, "a/b"},  // a walk reaches a/b before a/index.html
      {{{"x/Index.html", ""}, {"y/index.htm", ""}, {"z/myindex.html", ""}, {"w/index.html", "w"}}, "w"},
  };
  for (const auto& c : cases) {
    auto server = PageServer::build(AssetTree{c.files}, "");
    ASSERT_TRUE(server.has_value()) << c.root;
    EXPECT_EQ(server->root(), c.root);
  }
}

TEST(PageServerBuild, WithoutIndexItFails) {
  const AssetFile files[] = {{"frontend/dist/Index.html", "x"}, {"frontend/index.htm", "y"}};
  auto server = PageServer::build(AssetTree{files}, "");
  ASSERT_FALSE(server.has_value());
  EXPECT_EQ(server.error().message, "no index.html could be found in the asset set");
  EXPECT_FALSE(PageServer::build(AssetTree{}, "").has_value());
}

// The description lands in a single-quoted literal, so single quotes and backslashes are escaped
// while double quotes stay. Control characters, angle brackets and the separators U+2028 and
// U+2029 become escapes, and other UTF-8 text passes through. An empty description adds no line at
// all.
TEST(PageServerBuild, EscapesTheDescriptionIntoOneLine) {
  const AssetFile files[] = {{"index.html", ""}};
  const struct {
    std::string_view description;
    std::string_view line;
  } cases[] = {
      {"", ""},
      {"{\"a\":'b'}", "window.__tolquenBindings = '{\"a\":\\'b\\'}';\n"},
      {"back\\slash\nnew\rline\x01\x7f",
       "window.__tolquenBindings = 'back\\\\slash\\x0anew\\x0dline\\x01\\x7f';\n"},
      {"sep\xE2\x80\xA8par\xE2\x80\xA9 \xC3\xA9",
       "window.__tolquenBindings = 'sep\\u2028par\\u2029 \xC3\xA9';\n"},
      {"</script>", "window.__tolquenBindings = '\\x3c/script\\x3e';\n"},
  };
  for (const auto& c : cases) {
    auto server = PageServer::build(AssetTree{files}, c.description);
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(server->bridge_content(), std::string(c.line) + std::string(bridge_script));
  }
}

TEST(PageServerBuild, ServesTheProgramsStartPage) {
  auto server = PageServer::build(frontend_assets(), "");
  ASSERT_TRUE(server.has_value());
  EXPECT_EQ(server->root(), "frontend/dist");
  const Response response = server->serve({"GET", "/"});
  EXPECT_EQ(response.status, 200);
  EXPECT_THAT(response.body, HasSubstr("<head><script src=\"/tolquen/channel.js\"></script><script "
                                       "src=\"/tolquen/bridge.js\"></script>\n    <meta charset=\"UTF-8\">"));
  EXPECT_EQ(*find_header(response.headers, "Content-Length"), std::to_string(response.body.size()));
  EXPECT_NE(response.body.size(), frontend_assets().files[0].bytes.size());
}

// An address with no path gives only its query or nothing, which decode_path reads as "/". An
// address inside a query is left alone, since the target already starts at its path.
TEST(TargetOf, CutsThePathFromAUrl) {
  EXPECT_EQ(target_of("http://tolquen.localhost/a/b?q=1#f"), "/a/b?q=1#f");
  EXPECT_EQ(target_of("http://tolquen.localhost?q"), "?q");
  EXPECT_EQ(target_of("http://tolquen.localhost"), "");
  EXPECT_EQ(target_of("/a?b=http://x/y"), "/a?b=http://x/y");
}

// An address the request hook would refuse is not cut at a guessed place: whole, it names no file.
TEST(TargetOf, LeavesAnUnparsableAddressWhole) {
  EXPECT_EQ(target_of("http://tolquen.localhost/a b"), "http://tolquen.localhost/a b");
  EXPECT_EQ(target_of("http://tolquen.localhost\\index.html"), "http://tolquen.localhost\\index.html");
  auto server = PageServer::build(frontend_assets(), "");
  ASSERT_TRUE(server.has_value());
  EXPECT_EQ(server->serve({"GET", "http://tolquen.localhost\\index.html"}).status, 404);
}

}  // namespace
}  // namespace tolquen::pages
