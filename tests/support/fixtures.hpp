#pragma once
#include <filesystem>
#include <string>

// The text of tests/fixtures/<relative>; aborts the test run when it is missing.
std::string read_fixture(const std::filesystem::path& relative);
