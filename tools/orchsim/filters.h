// The traffic filter list a customer's connection profile points at.
#pragma once

#include <string>

#include "tools/orchsim/scenario.h"

namespace vt::orchsim {

// "<base>/static/filter/<customer id>/<siteTemplateId>/<version>/filterList.json",
// empty when the customer has no filter list. The connect reply hands it out
// as "mobileTrafficDownloadUrl".
std::string filterDownloadUrl(const std::string& baseUrl, const CustomerSpec& customer);

// The list's text as served: one line of JSON unless "multiLine" is set.
std::string filterListText(const FilterListSpec& spec);

} // namespace vt::orchsim
