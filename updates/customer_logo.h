// The customer's logo images, kept in step with the orchestrator: one
// picture logo and one text logo per display scale, in a folder of the
// customer under the data folder, each verified by MD5.
//
// Threads: UpdateCustomerLogo blocks on the network (the login worker).
#pragma once

#include <filesystem>
#include <string>

namespace vt {

void UpdateCustomerLogo(const std::string& orchAddress, const std::string& customerId, double logoScale);

// 0 to 4 by display scale: below 1.4, 1.9, 2.4, 2.9, otherwise 4.
int LogoScaleIndex(double logoScale);

struct LogoFiles {
    const char* pictureName;
    int pictureHeight;
    const char* textName;
    int textHeight;
};
const LogoFiles& LogoFilesFor(int scaleIndex);

// The customer's logo folder (data folder / customerId); empty for a
// customer ID that is not a plain folder name.
std::filesystem::path CustomerLogoFolder(const std::string& customerId);

}  // namespace vt
