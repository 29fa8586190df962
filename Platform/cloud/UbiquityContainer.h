// The application's cloud container: a folder that every program of the same account shares.
// Documents lie in its "Documents" folder; a program sees what another one writes there.
//
// Which folder is the host's choice (the build setting "CloudContainerFolder": empty for the
// default under the user's data folder, "none" for no container); with none set there is no
// container, as on a device without an account. Safe on any thread.
#pragma once

#include <optional>
#include <string>

class UbiquityContainer {
public:
  static constexpr const char *kDocumentsFolder = "Documents";

  // The container's folder; nothing when no container is set up. Only the default container
  // exists: any other identifier has none. Its folders are made by the first document written
  // there, so a program that writes nothing leaves no trace.
  static std::optional<std::string>
  URLForUbiquityContainerIdentifier(const std::optional<std::string> &identifier = std::nullopt);
  // The folder of the default container; nothing: no container.
  static void setContainerPath(const std::optional<std::string> &path);
  // $XDG_DATA_HOME/larkwave-cloud, else ~/.local/share/larkwave-cloud.
  static std::string defaultContainerPath();
};
