// The customer's logo images, kept in step with the orchestrator: one
// picture logo and one text logo per display scale, in a folder of the
// customer under the data folder, each verified by MD5.
//
// Threads: UpdateCustomerLogo blocks on the network (the login worker).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// One object of the orchestrator's logo reply: where the image is, its MD5
// and file name; `offered` is false when the object says "success": false.
struct LogoOffer {
    std::string url;
    std::string md5;
    std::string name;
    bool offered = true;
};

// The objects of a logo reply in order. The reply is read object by object:
// brackets dropped, each piece up to and including its "}".
std::vector<LogoOffer> ReadLogoOffers(std::string_view reply);

// The customer's logo folder (data folder / customerId); empty for a
// customer ID that is not a plain folder name.
std::filesystem::path CustomerLogoFolder(const std::string& customerId);

}  // namespace vt
