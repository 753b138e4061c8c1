#include "presentation/page_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/temp_dir.hpp"
#include "presentation/app_context.hpp"
#include "presentation/host_message.hpp"

namespace talvoren::presentation {
namespace {

namespace fs = std::filesystem;

constexpr auto POLICY =
    "default-src 'self'; img-src 'self' asset: asset://localhost; style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; connect-src 'self' ipc: ipc://localhost https://launcher.talvoren.pl";

std::map<std::string, std::string> page_build_output() {
  std::map<std::string, std::string> files;
  const fs::path root = TALVOREN_PAGE_DIR;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files["/" + fs::relative(entry.path(), root).generic_string()] = testing::read_file(entry.path());
    }
  }
  return files;
}

TEST(PageFiles, ServedTableIsThePageBuildByteForByte) {
  std::map<std::string, std::string> served;
  for (const auto& file : embedded_page_files()) {
    auto content = decompress(file);
    ASSERT_TRUE(content) << content.error();
    served[std::string(file.path)] = std::move(*content);
  }
  const auto built = page_build_output();
  EXPECT_EQ(served.size(), built.size());
  EXPECT_TRUE(served == built) << "the embedded files differ from the page's build";
  EXPECT_TRUE(served.contains("/index.html"));
  EXPECT_TRUE(served.contains("/talvoren-logo.png"));
}

TEST(PageFiles, RootIsTheDocumentWithThePolicy) {
  const auto table = index_page_files(embedded_page_files());
  const auto root = serve_page_file(table, "/", POLICY);
  const auto document = serve_page_file(table, "/index.html", POLICY);
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(root.content_type, "text/html");
  EXPECT_EQ(root.content_security_policy, POLICY);
  EXPECT_EQ(root.body, document.body);
  EXPECT_EQ(root.body, testing::read_file(fs::path(TALVOREN_PAGE_DIR) / "index.html"));

  // The document's script and stylesheet are in the table and carry no policy.
  for (const auto& [path, type] : {std::pair{".js", "text/javascript"}, {".css", "text/css"}}) {
    const auto at = root.body.find(path);
    ASSERT_NE(at, std::string::npos) << path;
    const auto start = root.body.rfind('"', at) + 1;
    const auto asset = root.body.substr(start, root.body.find('"', at) - start);
    const auto response = serve_page_file(table, asset, POLICY);
    EXPECT_EQ(response.status, 200) << asset;
    EXPECT_EQ(response.content_type, type) << asset;
    EXPECT_TRUE(response.content_security_policy.empty()) << asset;
  }
}

TEST(PageFiles, MissingPathsAreNotFound) {
  const auto table = index_page_files(embedded_page_files());
  for (const auto* path : {"/missing.html", "", "index.html", "/assets", "/assets/", "/INDEX.HTML",
                           "/index.html/", "//index.html", "/../index.html"}) {
    const auto response = serve_page_file(table, path, POLICY);
    EXPECT_EQ(response.status, 404) << path;
    EXPECT_TRUE(response.content_security_policy.empty()) << path;
  }
}

TEST(PageFiles, ContentTypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-x.js", "text/javascript"},
      {"/assets/index-x.css", "text/css"},
      {"/talvoren-logo.png", "image/png"},
      {"/assets/font.woff2", "font/woff2"},
      {"/assets/font.woff", "font/woff"},
      {"/artwork.svg", "image/svg+xml"},
      {"/data.bin", "application/octet-stream"},
      {"/noextension", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    EXPECT_EQ(content_type_of(path), type) << path;
  }
}

TEST(PageFiles, PolicyTakesTheManifestServersOrigin) {
  EXPECT_EQ(content_security_policy("https://launcher.talvoren.pl/manifest.json").value(), POLICY);
  const auto with_port = content_security_policy("HTTPS://Example.COM:8443/x/manifest.json?v=1");
  ASSERT_TRUE(with_port) << with_port.error();
  EXPECT_TRUE(with_port->ends_with("connect-src 'self' ipc: ipc://localhost https://example.com:8443"))
      << *with_port;
  for (const auto* url : {"http://launcher.talvoren.pl/manifest.json", "not a url", "",
                          "https://user:secret@launcher.talvoren.pl/manifest.json"}) {
    EXPECT_FALSE(content_security_policy(url)) << url;
  }
}

TEST(ApplicationContext, BuildsFromTheEmbeddedFiles) {
  const auto context =
      build_application_context(embedded_page_files(), "https://launcher.talvoren.pl/manifest.json");
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->content_security_policy, POLICY);
  EXPECT_EQ(context->window.width, 1240);
  EXPECT_EQ(context->window.height, 760);
  EXPECT_EQ(context->application.version, "1.1.0");

  EXPECT_FALSE(build_application_context({}, "https://launcher.talvoren.pl/manifest.json"))
      << "no page document";
  EXPECT_FALSE(build_application_context(embedded_page_files(), "ftp://launcher.talvoren.pl/"));
}

TEST(HostMessage, ReadsInvokeAndWindowCalls) {
  auto invoke = parse_host_message(
      R"({"kind":"invoke","command":"run_installation","args":{"manifestUrl":"https://x/"}})");
  ASSERT_TRUE(invoke) << invoke.error();
  EXPECT_EQ(invoke->kind, HostMessage::Kind::Invoke);
  EXPECT_EQ(invoke->name, "run_installation");
  EXPECT_EQ(invoke->arguments, R"({"manifestUrl":"https://x/"})");

  auto window = parse_host_message(R"({"kind":"window","operation":"minimize"})");
  ASSERT_TRUE(window) << window.error();
  EXPECT_EQ(window->kind, HostMessage::Kind::Window);
  EXPECT_EQ(window->name, "minimize");
  EXPECT_EQ(window->arguments, "{}");

  // A name that is not a string stays JSON text, which no command is called.
  auto odd = parse_host_message(R"({"kind":"invoke","command":["inspect_system"]})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->name, R"(["inspect_system"])");

  for (const auto* text : {"", "[]", R"({"command":"inspect_system"})",
                           R"({"kind":"other","command":"inspect_system"})", R"({"kind":"invoke"})",
                           R"({"kind":"invoke","command":"x"} trailing)"}) {
    EXPECT_FALSE(parse_host_message(text)) << text;
  }
}

}  // namespace
}  // namespace talvoren::presentation
