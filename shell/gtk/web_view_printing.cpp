// Printing on WebKitGTK. A page's print either opens WebKit's print dialog, proposing a file in the
// user's documents folder, or (silent printing) goes at once to the default printer on its default
// paper. The printers are listed asynchronously ahead of time, at start and after every job, so
// the print signal never waits on the print system; webview/printing.hpp decides where a print goes
// and what a failure says.

#include <gtk/gtkunixprint.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/ui_thread.hpp"
#include "shell/webview/printing.hpp"

namespace tolquen::webview {

// What the print system had at its last listing, and the jobs that wait for the next one.
struct PrinterWatch {
  // Reports a print that cannot happen, while the web view lives.
  std::function<void(std::string_view reason)> report_failed;
  std::optional<std::vector<Printer>> printers;
  // The default printer's default page setup, when the printer reported one.
  std::string page_printer;
  gtk::Object<GtkPageSetup> page;
  bool listing = false;
  bool list_again = false;
  // Printers that took a job since the listing under way began: each is checked at the next one.
  std::vector<std::string> queued_on;
};

namespace {

// One listing of the printers, from its start to the details of the printer a print would go to.
struct Listing {
  std::shared_ptr<PrinterWatch> watch;
  std::vector<Printer> printers;
  std::vector<gtk::Object<GtkPrinter>> found;
  std::vector<std::string> check;
  gtk::Object<GtkPrinter> target;
};

void list_printers(const std::shared_ptr<PrinterWatch>& watch);

void listing_done(std::unique_ptr<Listing> listing) {
  PrinterWatch& watch = *listing->watch;
  watch.page.reset();
  watch.page_printer.clear();
  if (GtkPrinter* printer = listing->target.get()) {
    if (GtkPageSetup* page = gtk_printer_get_default_page_size(printer)) {
      watch.page = gtk::adopt(page);
      watch.page_printer = gtk_printer_get_name(printer);
    }
  }
  watch.printers = std::move(listing->printers);
  watch.listing = false;
  for (const std::string& name : listing->check) {
    if (auto problem = queued_job_problem(*watch.printers, name)) {
      watch.report_failed(*problem);
    }
  }
  if (std::exchange(watch.list_again, false)) {
    list_printers(listing->watch);
  }
}

gboolean on_printer(GtkPrinter* printer, gpointer data) {
  auto* listing = static_cast<Listing*>(data);
  Printer found{.name = gtk_printer_get_name(printer),
                .is_default = gtk_printer_is_default(printer) != FALSE,
                .is_virtual = gtk_printer_is_virtual(printer) != FALSE,
                .paused = gtk_printer_is_paused(printer) != FALSE,
                .accepting_jobs = gtk_printer_is_accepting_jobs(printer) != FALSE};
  listing->printers.push_back(std::move(found));
  listing->found.push_back(gtk::retain(printer));
  return FALSE;
}

void on_details(GtkPrinter* printer, gboolean /*success*/, gpointer data) {
  g_signal_handlers_disconnect_by_func(printer, reinterpret_cast<gpointer>(&on_details), data);
  listing_done(std::unique_ptr<Listing>(static_cast<Listing*>(data)));
}

// Every backend has listed its printers; the paper of the printer a print would go to comes with its
// details.
void on_listed(gpointer data) {
  std::unique_ptr<Listing> listing(static_cast<Listing*>(data));
  if (const auto target = print_target(listing->printers); target && !target->printer.empty()) {
    for (auto& printer : listing->found) {
      if (target->printer == gtk_printer_get_name(printer.get())) {
        listing->target = std::move(printer);
        break;
      }
    }
  }
  listing->found.clear();
  GtkPrinter* printer = listing->target.get();
  if (printer == nullptr || gtk_printer_has_details(printer) != FALSE) {
    listing_done(std::move(listing));
    return;
  }
  g_signal_connect(printer, "details-acquired", G_CALLBACK(on_details), listing.release());
  gtk_printer_request_details(printer);
}

void list_printers(const std::shared_ptr<PrinterWatch>& watch) {
  if (watch->listing) {
    watch->list_again = true;
    return;
  }
  watch->listing = true;
  auto* listing = new Listing{.watch = watch, .check = std::exchange(watch->queued_on, {})};
  gtk_enumerate_printers(on_printer, listing, on_listed, FALSE);
}

// The print dialog's settings: the proposed file in the documents folder, named after the page.
gtk::Object<GtkPrintSettings> dialog_settings(WebKitWebView* view) {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  const std::string folder = print_output_folder(
      xdg != nullptr ? std::optional<std::string_view>(xdg) : std::nullopt, g_get_home_dir());
  // Where the folder cannot be made, the dialog says so when the file is written.
  g_mkdir_with_parents(folder.c_str(), 0700);
  const char* title = webkit_web_view_get_title(view);
  const std::string path = folder + "/" + print_output_name(title != nullptr ? title : "");
  const std::string uri = gtk::take_string(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  auto settings = gtk::adopt(gtk_print_settings_new());
  if (!uri.empty()) {
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
  }
  return settings;
}

// A job on its way: the web view it prints, which printer took it, and whether it failed.
struct Job {
  std::weak_ptr<WebViewGtk*> alive;
  std::weak_ptr<PrinterWatch> watch;
  gtk::Object<WebKitWebView> view;
  std::string printer;
  bool failed = false;
};

// On each web view: its jobs not yet handed to the print system, and whether its page closed meanwhile.
constexpr const char* jobs_key = "tolquen-print-jobs";
constexpr const char* closed_key = "tolquen-closed-while-printing";

int jobs_of(WebKitWebView* view) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), jobs_key));
}

}  // namespace

void WebViewGtk::connect_printing(WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK(on_print), this);
  if (program_print_mode() == PrintMode::silent && !printers_) {
    printers_ = std::make_shared<PrinterWatch>();
    printers_->report_failed = [this, alive = std::weak_ptr<WebViewGtk*>(alive_)](std::string_view reason) {
      if (alive.lock()) {
        report_print_failed(reason);
      }
    };
    list_printers(printers_);
  }
}

gboolean WebViewGtk::on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer self) {
  TOLQUEN_UI_THREAD_ONLY();
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (program_print_mode() == PrintMode::dialog) {
    // WebKit's own dialog runs with these settings.
    webkit_print_operation_set_print_settings(operation, dialog_settings(view).get());
    return FALSE;
  }
  PrinterWatch& watch = *web_view->printers_;
  const auto target = print_target(watch.printers);
  if (!target) {
    web_view->report_print_failed(target.error().message);
    list_printers(web_view->printers_);
    return TRUE;
  }
  auto settings = gtk::adopt(gtk_print_settings_new());
  if (!target->printer.empty()) {
    gtk_print_settings_set_printer(settings.get(), target->printer.c_str());
  }
  webkit_print_operation_set_print_settings(operation, settings.get());
  if (watch.page && watch.page_printer == target->printer) {
    webkit_print_operation_set_page_setup(operation, watch.page.get());
  }
  // The operation lives until its end; the job's record goes with it.
  auto* job = new Job{.alive = web_view->alive_,
                      .watch = web_view->printers_,
                      .view = gtk::retain(view),
                      .printer = target->printer};
  g_object_set_data(G_OBJECT(view), jobs_key, GINT_TO_POINTER(jobs_of(view) + 1));
  g_object_set_data_full(G_OBJECT(operation), "tolquen-print-job", job,
                         [](gpointer data) { delete static_cast<Job*>(data); });
  g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), job);
  g_signal_connect(operation, "finished", G_CALLBACK(on_print_finished), job);
  web_view->print_jobs_.push_back(gtk::retain(operation));
  webkit_print_operation_print(operation);
  return TRUE;
}

void WebViewGtk::on_print_failed(WebKitPrintOperation* /*operation*/, GError* error, gpointer data) {
  auto* job = static_cast<Job*>(data);
  job->failed = true;
  if (auto alive = job->alive.lock()) {
    (*alive)->report_print_failed(error != nullptr ? error->message : "the print system gave no reason");
  }
}

void WebViewGtk::on_print_finished(WebKitPrintOperation* operation, gpointer data) {
  auto* job = static_cast<Job*>(data);
  if (auto watch = job->watch.lock()) {
    // A stopped printer keeps the job in its queue, one that refuses jobs drops it, and neither is
    // reported as the job's failure: the next listing tells.
    if (!job->failed && !job->printer.empty()) {
      watch->queued_on.push_back(job->printer);
    }
    list_printers(watch);
  }
  WebKitWebView* view = job->view.get();
  g_object_set_data(G_OBJECT(view), jobs_key, GINT_TO_POINTER(jobs_of(view) - 1));
  const auto alive = job->alive.lock();
  if (alive && jobs_of(view) == 0 && g_object_steal_data(G_OBJECT(view), closed_key) != nullptr) {
    if (Popup* popup = (*alive)->find_popup(view)) {
      popup->close_later();
    }
  }
  // The signal's emission holds the operation until it is over; the job's record goes with it then.
  if (alive) {
    std::erase_if((*alive)->print_jobs_, [operation](const auto& held) { return held.get() == operation; });
  }
}

bool WebViewGtk::close_after_printing(WebKitWebView* view) {
  if (jobs_of(view) == 0) {
    return false;
  }
  // A page that prints and closes itself at once: its window goes now, its page once the job has left.
  g_object_set_data(G_OBJECT(view), closed_key, GINT_TO_POINTER(1));
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (gtk_widget_is_toplevel(window) != FALSE) {
    gtk_widget_hide(window);
  }
  return true;
}

void WebViewGtk::report_print_failed(std::string_view reason) {
  const std::string text = print_failed_text(reason);
  reactions_.log().error(text);
  window_.notice(text);
}

}  // namespace tolquen::webview
