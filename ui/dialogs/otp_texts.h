// Numbered texts of the authenticator pages and dialogs
// (res/strings/*-otp.tsv and the login window's table).
#pragma once

#include <cstdint>

namespace vt::ui {

inline constexpr uint32_t kStrSaveCodesTitle = 1329;    // save-code dialog text 1113
inline constexpr uint32_t kStrSaveCodesText = 1330;     // save-code dialog text 1114
inline constexpr uint32_t kStrCopyCodes = 1331;         // save-code dialog button 1
inline constexpr uint32_t kStrAuthenticatorReset = 1345;  // after a recovery (kind 1)
inline constexpr uint32_t kStrCopied = 1347;            // a copy button succeeded
inline constexpr uint32_t kStrRecoveryEmpty = 1348;
inline constexpr uint32_t kStrRecoveryMalformed = 1350;
inline constexpr uint32_t kStrRecoveryTimedOut = 1352;   // 12002
inline constexpr uint32_t kStrRecoveryNoName = 1364;     // 12007
inline constexpr uint32_t kStrFailedWithCode = 410;      // "... error code %d"
inline constexpr uint32_t kStrStartFailed = 1256;
inline constexpr uint32_t kStrBindTitle = 9301;          // 1117 "Binding Authenticator"
inline constexpr uint32_t kStrBindText = 9302;           // 1118
inline constexpr uint32_t kStrScanCaption = 9303;        // 1124 "Scan QR Code"
inline constexpr uint32_t kStrNext = 9304;               // 1125
inline constexpr uint32_t kStrAccountLabel = 9305;
inline constexpr uint32_t kStrKeyLabel = 9306;
inline constexpr uint32_t kStrCopyAccount = 9307;        // 1430
inline constexpr uint32_t kStrCopyKey = 9308;            // 1432
inline constexpr uint32_t kStrHowToBind = 9309;          // 1429
inline constexpr uint32_t kStrRecoverTitle = 9310;
inline constexpr uint32_t kStrRecoverText = 9311;        // 1330 of dialog 534
inline constexpr uint32_t kStrRecoveryCodeBox = 9312;    // edit 1411
inline constexpr uint32_t kStrOk = 9313;
inline constexpr uint32_t kStrCancel = 9314;
inline constexpr uint32_t kStrQrName = 9315;             // accessible name of the QR area
inline constexpr uint32_t kStrAccountValueName = 9316;  // accessible names of the two values
inline constexpr uint32_t kStrKeyValueName = 9317;
inline constexpr uint32_t kStrBack = 1333;

}  // namespace vt::ui
