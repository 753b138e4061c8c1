/*
 * Routes the page's named commands to their handlers and answers each request with JSON text.
 * dispatch_command finds the name in a fixed table and hands the request over. Inspection and
 * cancel answer at once on the calling thread. A run moves the request to a detached thread, which
 * reads the manifest URL, runs the installation workflow under run_guarded_job and resolves or
 * rejects when that ends. Cancellation only sets the cancel flag in the shared application state.
 */
#include "presentation/commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "application/cqrs.hpp"
#include "presentation/payloads.hpp"
#include "presentation/texts.hpp"
#include "support/guarded_job.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"

namespace talvoren::presentation {
namespace {

namespace json = support::json;
using support::failure;

constexpr std::string_view INSPECT_SYSTEM = "inspect_system";
constexpr std::string_view RUN_INSTALLATION = "run_installation";
constexpr std::string_view CANCEL_INSTALLATION = "cancel_installation";
constexpr std::string_view MANIFEST_URL_KEY = "manifestUrl";
constexpr std::string_view JSON_NULL = "null";

// "manifestUrl" from the page's arguments, or the reason the arguments do not fit.
support::Result<std::string> read_manifest_url(std::string_view arguments) {
  json::Reader reader(arguments);
  const auto not_object = [] { return failure(std::string(text::arguments_not_an_object)); };
  // Peeking first turns arrays and scalars away before begin_object is tried.
  if (auto kind = reader.peek(); !kind || *kind != json::Kind::Object) {
    return not_object();
  }
  if (!reader.begin_object("an object")) {
    return not_object();
  }
  std::optional<std::string> url;
  bool found = false;
  while (true) {
    auto key = reader.next_key();
    if (!key) {
      return not_object();
    }
    // An empty optional key marks the end of the object.
    if (!*key) {
      break;
    }
    if (**key == MANIFEST_URL_KEY && !found) {
      found = true;
      auto kind = reader.peek();
      if (!kind) {
        return not_object();
      }
      if (*kind != json::Kind::String) {
        return failure(fmt::format(text::argument_not_a_string, MANIFEST_URL_KEY));
      }
      auto text = reader.read_string();
      if (!text) {
        return not_object();
      }
      url = std::move(*text);
    } else if (!reader.skip_value()) {
      return not_object();
    }
  }
  if (!reader.finish()) {
    return not_object();
  }
  if (!url) {
    return failure(fmt::format(text::missing_argument, MANIFEST_URL_KEY));
  }
  return std::move(*url);
}

// The run_installation task: reads its argument, runs the workflow, answers the page. Every
// failure, an exception included, is answered with its text.
void run_installation_task(CommandRequest& request, const std::shared_ptr<EventChannel>& channel,
                           application::ApplicationState& state,
                           const std::shared_ptr<AdapterFactory>& adapters) {
  auto url = read_manifest_url(request.arguments());
  if (!url) {
    request.reject(invalid_arguments(RUN_INSTALLATION, url.error()));
    return;
  }
  const auto outcome = support::run_guarded_job(
      [&] { return run_installation(channel, state, *url, *adapters); });
  if (outcome) {
    // A successful run answers with the JSON literal null.
    request.resolve(std::string(JSON_NULL));
  } else {
    request.reject(json::string_value(outcome.error()));
  }
}

void start_run(std::unique_ptr<CommandRequest>& taken, const CommandContext& context) {
  // Moving the request into a shared_ptr lets the worker keep it alive after dispatch returns;
  // taken is left null.
  std::shared_ptr<CommandRequest> request = std::move(taken);
  try {
    // state is captured by reference, so the ApplicationState must outlive every detached run;
    // channel and adapters are shared copies.
    std::thread([request, channel = context.channel, &state = context.state,
                 adapters = context.adapters] {
      run_installation_task(*request, channel, state, adapters);
    }).detach();
  } catch (const std::exception& error) {
    request->reject(json::string_value(fmt::format(text::worker_not_started, error.what())));
  }
}

void answer_inspection(std::unique_ptr<CommandRequest>& request, const CommandContext& context) {
  // If inspect_system throws, reset is not reached and the request stays with the caller.
  respond_inspection(*request, inspect_system(*context.adapters));
  request.reset();
}

void answer_cancel(std::unique_ptr<CommandRequest>& request, const CommandContext& context) {
  cancel_installation(context.state);
  request->resolve(std::string(JSON_NULL));
  request.reset();
}

// The page's commands by name, matched exactly; each takes the request and answers it, now or
// when its run ends.
struct Command {
  std::string_view name;
  // Each handler answers and resets the request or moves it out, so after a normal match the
  // caller's pointer is null.
  void (*take)(std::unique_ptr<CommandRequest>& request, const CommandContext& context);
};
constexpr Command COMMANDS[] = {
    {INSPECT_SYSTEM, answer_inspection},
    {RUN_INSTALLATION, start_run},
    {CANCEL_INSTALLATION, answer_cancel},
};

}  // namespace

std::string command_not_found(std::string_view command) {
  return json::string_value(fmt::format(text::command_not_found, command));
}

std::string invalid_arguments(std::string_view command, std::string_view reason) {
  return json::string_value(fmt::format(text::invalid_arguments, command, reason));
}

application::SystemInspection inspect_system(AdapterFactory& adapters) {
  // A factory that returns no inspector makes this throw logic_error instead of returning a
  // result.
  const auto inspector = adapters.environment_inspector();
  if (!inspector) {
    throw std::logic_error(std::string(text::no_environment_inspector));
  }
  return inspector->inspect_environment();
}

void respond_inspection(CommandRequest& request, const application::SystemInspection& inspection) {
  request.resolve(write_inspection(inspection));
}

void cancel_installation(application::ApplicationState& state) {
  // The sequentially consistent exchange makes the flag visible to a run on another thread; the
  // old value is discarded, so a second cancel changes nothing.
  state.cancel.exchange(true, std::memory_order_seq_cst);
}

support::Status run_installation(std::shared_ptr<EventChannel> channel,
                                 application::ApplicationState& state,
                                 const std::string& manifest_url, AdapterFactory& adapters) {
  auto ports = adapters.installation_adapters();
  // The factory leaves events empty, so each run gets its own publisher bound to the page's
  // channel.
  ports.events = std::make_shared<WindowEventPublisher>(std::move(channel));
  if (!ports.manifest_source || !ports.environment_inspector || !ports.item_installer ||
      !ports.shortcut_creator) {
    throw std::logic_error(std::string(text::missing_run_adapter));
  }
  return application::run_installation_workflow(state, ports, manifest_url);
}

bool dispatch_command(std::unique_ptr<CommandRequest>& request, const CommandContext& context) {
  // A linear search over the three entries by exact name: "Inspect_system" matches nothing.
  const auto command = std::ranges::find(COMMANDS, request->command(), &Command::name);
  if (command == std::ranges::end(COMMANDS)) {
    // Returning false leaves the request untouched for the caller to reject, for example with
    // command_not_found.
    return false;
  }
  command->take(request, context);
  return true;
}

}  // namespace talvoren::presentation
