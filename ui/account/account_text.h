// Texts of the account pages: numbered texts (res/strings/*-account.tsv and
// the shared tables) and the one rule of several failure tables, the
// transport failures that name the orchestrator or the auth directory.
#pragma once

#include <cstdint>
#include <string>

namespace vt::ui {

// The numbered text, or "" when no table has it.
std::string accountText(uint32_t number);
// The numbered text with one number formatted in ("%d").
std::string accountTextWithCode(uint32_t number, int64_t code);

// 12002, 12007 and 12029: the orchestrator's text (1352, 1364, 223) when the
// last request went to it, else the auth directory's (1083, 1084, 1085);
// 0 for any other code.
uint32_t transportTextNumber(uint32_t code, bool toOrchestrator);

}  // namespace vt::ui
