// The stable codes an error may carry (see result.h), declared once. The
// page's copy (`ErrorCode` in frontend/src/generated/commands.ts) is generated
// from kAllErrorCodes, and its catalogue keys are "desktop.error." + code.
//
// A code names what went wrong, never how it is worded: the text may change,
// the code does not. The values an error's text was built from travel beside
// it under the names given here, so a translation can hold the same
// placeholders.
#pragma once

#include <array>
#include <string_view>

namespace orvane::errc {

// The open dialog was closed without a choice.
inline constexpr std::string_view kDialogCancelled = "dialog.cancelled";
// A document's file could not be read ({error}: the system's text).
inline constexpr std::string_view kDocumentReadFailed = "document.read_failed";
// A document holds no text that could be read ({format}: "PDF", "EPUB", ...).
inline constexpr std::string_view kDocumentNoText = "document.no_text";
// A document's reader refused it or broke down ({error}: the reader's text).
inline constexpr std::string_view kDocumentParseFailed = "document.parse_failed";
// The PDF reader could not take the file: not a PDF, protected by a
// password, or the reader could not be run ({error}: the reason).
inline constexpr std::string_view kPdfExtractionFailed = "pdf.extraction_failed";
// No key is stored for a service that needs one ({provider}).
inline constexpr std::string_view kAiNoKey = "ai.no_key";
// The service answered with a status outside 2xx ({status}: "429 Too Many
// Requests", {body}: its reply).
inline constexpr std::string_view kAiServiceError = "ai.service_error";
// A request to a service had no passages to send.
inline constexpr std::string_view kAiNoPassages = "ai.no_passages";
// An HTTP request passed its time limit ({seconds}).
inline constexpr std::string_view kHttpTimedOut = "http.timed_out";
// An HTTP reply was larger than the client accepts.
inline constexpr std::string_view kHttpReplyTooLarge = "http.reply_too_large";
// The keyring holding the secret is locked.
inline constexpr std::string_view kCredentialsLocked = "credentials.locked";
// The credential service has no default keyring to keep a secret in.
inline constexpr std::string_view kCredentialsNoKeyring = "credentials.no_keyring";
// The credential service asked for a prompt, which is never shown.
inline constexpr std::string_view kCredentialsRefused = "credentials.refused";
// No credential service could be reached ({error}: the system's text).
inline constexpr std::string_view kCredentialsUnavailable = "credentials.unavailable";
// A flashcard with a blank front.
inline constexpr std::string_view kCardEmptyFront = "card.empty_front";
// A flashcard's front or back is longer than the cards hold ({limit}: in
// characters).
inline constexpr std::string_view kCardFrontTooLong = "card.front_too_long";
inline constexpr std::string_view kCardBackTooLong = "card.back_too_long";
// No flashcard has the id (deleted meanwhile).
inline constexpr std::string_view kCardUnknown = "card.unknown";
// A rating outside 1 (Again) to 4 (Easy) ({rating}).
inline constexpr std::string_view kCardBadRating = "card.bad_rating";
// A card state that is none of the four ({state}).
inline constexpr std::string_view kCardUnknownState = "card.unknown_state";
// Undo with no review left in the log.
inline constexpr std::string_view kCardNothingToUndo = "card.nothing_to_undo";
// A desired retention outside the scheduler's range ({retention}: in percent).
inline constexpr std::string_view kCardBadRetention = "card.bad_retention";

inline constexpr std::array kAllErrorCodes = {
    kDialogCancelled,     kDocumentReadFailed,     kDocumentNoText,
    kDocumentParseFailed, kPdfExtractionFailed,    kAiNoKey,
    kAiServiceError,      kAiNoPassages,           kHttpTimedOut,
    kHttpReplyTooLarge,   kCredentialsLocked,      kCredentialsNoKeyring,
    kCredentialsRefused,  kCredentialsUnavailable, kCardEmptyFront,
    kCardFrontTooLong,    kCardBackTooLong,        kCardUnknown,
    kCardBadRating,       kCardUnknownState,       kCardNothingToUndo,
    kCardBadRetention,
};

}  // namespace orvane::errc
