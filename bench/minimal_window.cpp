// The start-up benchmark's reference: the least a GTK 3 + WebKitGTK program does to show the page,
// a window of the launcher's size with one web view and the page's built files read from disk
// through a local scheme (the page names its files by absolute paths, which file:// cannot serve).
//
//   talvoren_minimal_window PAGE_FOLDER

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

constexpr int WIDTH = 1240;
constexpr int HEIGHT = 760;

void serve(WebKitURISchemeRequest* request, gpointer folder) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/") {
    path = "/index.html";
  }
  GFile* file = g_file_new_build_filename(static_cast<const char*>(folder), path.c_str(), nullptr);
  GError* error = nullptr;
  GFileInputStream* stream = g_file_read(file, nullptr, &error);
  g_object_unref(file);
  if (stream == nullptr) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  char* type = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
  char* mime = g_content_type_get_mime_type(type);
  webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), -1, mime);
  g_free(mime);
  g_free(type);
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: talvoren_minimal_window PAGE_FOLDER\n");
    return 2;
  }
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "page", serve, argv[1], nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "page");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new();
  gtk_widget_set_size_request(view, WIDTH, HEIGHT);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "page://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
