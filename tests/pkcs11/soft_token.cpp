/*
 * Sets up a scratch SoftHSM2 token for each test process. SetUp makes a unique temporary
 * directory, runs the token script on it and points SOFTHSM2_CONF at the configuration inside.
 * TearDown deletes the directory unless VESK_KEEP_TOKEN is set.
 */
#include "soft_token.h"

#include <cstdlib>
#include <filesystem>

namespace {
std::string g_directory;
}

const std::string& SoftTokenEnvironment::Directory() { return g_directory; }

void SoftTokenEnvironment::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-token-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    g_directory = pattern;
    const std::string command =
        std::string(SOFTTOKEN_SCRIPT) + " '" + g_directory + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    setenv("SOFTHSM2_CONF", (g_directory + "/softhsm2.conf").c_str(), 1);
}

void SoftTokenEnvironment::TearDown() {
    if (!g_directory.empty() && std::getenv("VESK_KEEP_TOKEN") == nullptr) {
        std::filesystem::remove_all(g_directory);
    }
}
