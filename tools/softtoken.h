// The default software token: a SoftHSM2 configuration and token directory
// under ~/.local/share/vesk/softhsm, made by the vesk-softtoken script.
#pragma once

#include <optional>
#include <string>

#include "output.h"

namespace vtool {

// When the environment chooses no PKCS#11 module and no SoftHSM2
// configuration, and the default software token exists, points SoftHSM2 at
// it. Runs before the library is first called.
void UseDefaultSoftToken(const Output& output);

// The demo's own software token: made in `keep` (kept there), or in a
// temporary directory removed when this goes. Points the library at it
// whatever the environment named.
class DemoToken {
public:
    DemoToken(const std::optional<std::string>& keep, const Output& output);
    ~DemoToken();
    DemoToken(const DemoToken&) = delete;
    DemoToken& operator=(const DemoToken&) = delete;
    const std::string& dir() const { return dir_; }
    const std::string& conf() const { return conf_; }
    bool kept() const { return kept_; }

private:
    std::string dir_, conf_;
    bool kept_;
};

// The token the environment names, for reports.
std::string NamedToken();

}  // namespace vtool
