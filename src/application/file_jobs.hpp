#pragma once

#include <filesystem>

#include "support/result.hpp"

namespace talvoren::application {

// File operations of the workflow and of the install steps, run as jobs: a failure is the system
// error's text alone, and a job that breaks down is "background task failed".

// Creates the folder with every missing parent.
support::Status create_folders_job(const std::filesystem::path& folder);

// Copies the file to `target`, replacing a file that is there.
support::Status copy_file_job(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace talvoren::application
