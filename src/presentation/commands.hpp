#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "application/ports.hpp"
#include "application/state.hpp"
#include "presentation/event_publisher.hpp"

namespace talvoren::presentation {

// One pending call of the page: its command name, its JSON arguments and the means to answer
// it. Answered once, from any thread; the answer is JSON text.
class CommandRequest {
 public:
  virtual ~CommandRequest() = default;
  virtual std::string_view command() const = 0;
  virtual std::string_view arguments() const = 0;  // JSON text, an object when well-formed
  virtual void resolve(std::string json) = 0;
  virtual void reject(std::string json) = 0;
};

// Makes the adapters the commands use: a new inspector for each inspection, a new set of the
// four stateless adapters for each run (its `events` slot is left empty).
class AdapterFactory {
 public:
  virtual ~AdapterFactory() = default;
  virtual std::shared_ptr<application::EnvironmentInspector> environment_inspector() = 0;
  virtual application::InstallationPorts installation_adapters() = 0;
};

// What the window framework hands to the commands.
struct CommandContext {
  application::ApplicationState& state;
  std::shared_ptr<EventChannel> channel;  // where the run's events go
  std::shared_ptr<AdapterFactory> adapters;
};

// Called on the window's thread for every command of the page. Takes the request and returns
// true when it names one of the three commands; the request is then answered now or, for a run,
// when the run ends. Otherwise leaves the request to the caller and returns false.
bool dispatch_command(std::unique_ptr<CommandRequest>& request, const CommandContext& context);

application::SystemInspection inspect_system(AdapterFactory& adapters);
void respond_inspection(CommandRequest& request, const application::SystemInspection& inspection);
void cancel_installation(application::ApplicationState& state);

// The body of one run, on its own worker thread: builds the ports and runs the workflow.
support::Status run_installation(std::shared_ptr<EventChannel> channel,
                                 application::ApplicationState& state,
                                 const std::string& manifest_url, AdapterFactory& adapters);

// The host's rejection texts, as JSON strings.
std::string command_not_found(std::string_view command);
std::string invalid_arguments(std::string_view command, std::string_view reason);

}  // namespace talvoren::presentation
