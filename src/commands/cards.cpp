// Flashcards: make, edit, delete, list, review with the scheduler, undo,
// counts for the review panel, and export for other flashcard programs.
#include <cmath>
#include <ctime>

#include "cards/card_export.h"
#include "cards/card_pairs.h"
#include "cards/card_store.h"
#include "cards/study_day.h"
#include "commands/ai_services.h"
#include "commands/table.h"
#include "library/artifact_export.h"
#include "library/database.h"
#include "platform/file_dialogs.h"
#include "platform/replace_file.h"
#include "retrieval/local_answers.h"
#include "study/study_actions.h"

namespace orvane::commands {
namespace {

// due_cards uses this only when no limit is given; an explicit limit, even 0, takes its place.
constexpr std::uint64_t kDefaultDueLimit = 50;

// front and back are required texts. documentId may be null, and sourceChunkIds must be a list,
// possibly empty.
struct CreateCardArgs {
  std::string front;
  std::string back;
  std::optional<std::string> document_id;
  std::vector<std::string> source_chunk_ids;
  static constexpr auto fields =
      std::tuple{arg("front", &CreateCardArgs::front), arg("back", &CreateCardArgs::back),
                 arg("documentId", &CreateCardArgs::document_id),
                 arg("sourceChunkIds", &CreateCardArgs::source_chunk_ids)};
};

// front and back may be null or left out. Each reaches cards::update_card as an empty optional.
struct UpdateCardArgs {
  std::string card_id;
  std::optional<std::string> front;
  std::optional<std::string> back;
  static constexpr auto fields =
      std::tuple{arg("cardId", &UpdateCardArgs::card_id), arg("front", &UpdateCardArgs::front),
                 arg("back", &UpdateCardArgs::back)};
};

struct CardIdArgs {
  std::string card_id;
  static constexpr auto fields = std::tuple{arg("cardId", &CardIdArgs::card_id)};
};

struct ListCardsArgs {
  std::optional<std::string> document_id;
  std::optional<std::string> state;
  static constexpr auto fields = std::tuple{arg("documentId", &ListCardsArgs::document_id),
                                            arg("state", &ListCardsArgs::state)};
};

// Both keys are optional. A null limit becomes kDefaultDueLimit, and a null documentId is passed
// on empty.
struct DueCardsArgs {
  std::optional<std::uint64_t> limit;
  std::optional<std::string> document_id;
  static constexpr auto fields =
      std::tuple{arg("limit", &DueCardsArgs::limit), arg("documentId", &DueCardsArgs::document_id)};
};

// rating and answerMs are required whole numbers. This struct sets no range for them; the body
// only clamps them with bounded().
struct ReviewCardArgs {
  std::string card_id;
  std::uint64_t rating = 0;
  std::uint64_t answer_ms = 0;
  static constexpr auto fields =
      std::tuple{arg("cardId", &ReviewCardArgs::card_id), arg("rating", &ReviewCardArgs::rating),
                 arg("answerMs", &ReviewCardArgs::answer_ms)};
};

// percent is a whole number, so retention can only be set in steps of one percent.
struct RetentionArgs {
  std::uint64_t percent = 0;
  static constexpr auto fields = std::tuple{arg("percent", &RetentionArgs::percent)};
};

struct ExportCardsArgs {
  std::optional<std::string> document_id;
  static constexpr auto fields = std::tuple{arg("documentId", &ExportCardsArgs::document_id)};
};

struct CardsFromTextArgs {
  std::string text;
  std::optional<std::string> document_id;
  std::vector<std::string> source_chunk_ids;
  static constexpr auto fields = std::tuple{
      arg("text", &CardsFromTextArgs::text), arg("documentId", &CardsFromTextArgs::document_id),
      arg("sourceChunkIds", &CardsFromTextArgs::source_chunk_ids)};
};

// documentId is required here, unlike in the other card commands. count, provider and model go to
// the study layer as optionals.
struct CardPairsArgs {
  std::string document_id;
  std::optional<std::uint64_t> count;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  static constexpr auto fields = std::tuple{
      arg("documentId", &CardPairsArgs::document_id), arg("count", &CardPairsArgs::count),
      arg("provider", &CardPairsArgs::provider), arg("model", &CardPairsArgs::model)};
};

// Seconds east of UTC where the learner is, at `now` (the system's time
// zone, as the study day is the learner's).
std::int64_t local_utc_offset(std::int64_t now) {
  const std::time_t at = static_cast<std::time_t>(now);
  std::tm local{};
  // localtime_r fills a local struct rather than a shared buffer. If it fails, the offset is 0 and
  // the study day is reckoned in UTC.
  if (::localtime_r(&at, &local) == nullptr) return 0;
  // tm_gmtoff is seconds east of UTC: for example 3600 one hour east, or -18000 five hours west.
  return local.tm_gmtoff;
}

// A count the JSON may give as any 64-bit number, held to what SQLite and
// the scheduler take.
std::int64_t bounded(std::uint64_t value) {
  // Clamps to 2^62 = 4611686018427387904, which is below INT64_MAX, so the signed cast cannot
  // wrap. For example, 2^64−1 becomes 2^62, while 50 stays 50.
  constexpr std::uint64_t kMax = 1ULL << 62;
  return static_cast<std::int64_t>(value > kMax ? kMax : value);
}

Result<Reply> create_card(CommandContext& context, const CreateCardArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    return cards::create_card(
        directory, {args.front, args.back, args.document_id, args.source_chunk_ids}, context.now());
  });
}

Result<Reply> update_card(CommandContext& context, const UpdateCardArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    return cards::update_card(directory, args.card_id, args.front, args.back, context.now());
  });
}

Result<Reply> delete_card(CommandContext& context, const CardIdArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) -> Result<std::string> {
    if (auto deleted = cards::delete_card(directory, args.card_id); !deleted) {
      return fail(deleted.error());
    }
    return args.card_id;
  });
}

Result<Reply> list_cards(CommandContext& context, const ListCardsArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    return cards::list_cards(directory, args.document_id, args.state);
  });
}

Result<Reply> due_cards(CommandContext& context, const DueCardsArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    // A limit above 2^62 is clamped to 2^62 first, and only then converted to size_t.
    const auto limit = static_cast<std::size_t>(bounded(args.limit.value_or(kDefaultDueLimit)));
    return cards::due_cards(directory, limit, args.document_id, context.now());
  });
}

Result<Reply> review_card(CommandContext& context, const ReviewCardArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    // Both numbers pass through bounded(), so a huge JSON value arrives as 2^62 rather than as a
    // negative int64.
    return cards::review_card(directory, args.card_id, bounded(args.rating),
                              bounded(args.answer_ms), context.now());
  });
}

// Asks the card store to undo its last recorded review; the reply is the card record the store
// returns.
Result<Reply> undo_last_review(CommandContext& context, const NoArgs&) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    return cards::undo_last_review(directory);
  });
}

Result<Reply> card_stats(CommandContext& context, const NoArgs&) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    // The clock gives milliseconds, but the study day is reckoned in seconds: 1700000000123 ms
    // becomes 1700000000 s. The stats get both the millisecond time and the start of the local
    // study day.
    const std::int64_t now_ms = context.now();
    const std::int64_t now = now_ms / 1000;
    return cards::card_stats(directory, now_ms, cards::study_day_start(now, local_utc_offset(now)));
  });
}

Result<Reply> set_desired_retention(CommandContext& context, const RetentionArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) -> Result<bool> {
    // Turns whole percent into a fraction: 90 becomes 0.9. Any range check is left to
    // save_desired_retention.
    const double retention = static_cast<double>(bounded(args.percent)) / 100.0;
    if (auto saved = cards::save_desired_retention(directory, retention); !saved) {
      return fail(saved.error());
    }
    return true;
  });
}

// The desired retention in whole percent, as the page's control shows it.
Result<Reply> get_desired_retention(CommandContext& context, const NoArgs&) {
  return with_library(context, [&](const std::filesystem::path& directory) -> Result<std::int64_t> {
    // The scheduler settings are loaded from an open database, not from the folder, so the
    // database is opened here.
    auto db = library::open_library_database(directory);
    if (!db) return fail(db.error());
    auto settings = cards::load_scheduler_settings(*db);
    if (!settings) return fail(settings.error());
    // Rounds to the nearest whole number: a stored 0.899999 gives 89.9999 and then 90, so a
    // percent that was set reads back the same.
    return static_cast<std::int64_t>(std::lround(settings->desired_retention * 100.0));
  });
}

// A quiz's text becomes cards, one per question. The passages are the
// quiz's citations in order: the local quiz writes question i from passage
// i, so card i keeps passage i as its source when there is one for each.
Result<Reply> create_cards_from_text(CommandContext& context, const CardsFromTextArgs& args) {
  return with_library(
      context, [&](const std::filesystem::path& directory) -> Result<cards::MadeCards> {
        // The unparsed text is kept in the reply beside the cards that were made.
        cards::ParsedPairs parsed = cards::parse_card_pairs(args.text);
        cards::MadeCards made;
        made.unparsed = std::move(parsed.unparsed);
        // Sources are attached only when there is at least one id per pair. With 3 pairs and 3 or
        // more ids, card i gets id i; with 3 pairs and 2 ids, no card gets a source.
        const bool one_each = args.source_chunk_ids.size() >= parsed.pairs.size();
        for (std::size_t i = 0; i < parsed.pairs.size(); ++i) {
          std::vector<std::string> source;
          if (one_each) source.push_back(args.source_chunk_ids[i]);
          auto card =
              cards::create_card(directory,
                                 {std::move(parsed.pairs[i].front), std::move(parsed.pairs[i].back),
                                  args.document_id, std::move(source)},
                                 context.now());
          // The first failure ends the loop and the reply carries only that error. Cards created
          // before it are not removed by this code.
          if (!card) return fail(card.error());
          made.cards.push_back(std::move(*card));
        }
        return made;
      });
}

// Pairs for the learner to look over before they become cards; nothing is
// stored. The local quiz's own preamble and closing hint are not pairs the
// learner lost, so they are not reported as unread.
Result<Reply> generate_card_pairs(CommandContext& context, const CardPairsArgs& args) {
  // ai_services answers with the not-available text if the credentials, the HTTP client or the
  // endpoints are missing.
  auto services = ai_services(context);
  if (!services) return fail(services.error());
  // The library folder is passed as it stands, error included, for the study layer to handle.
  auto answer =
      study::generate_card_pairs(*services, context.library_folder,
                                 {.document_id = args.document_id,
                                  .count = args.count,
                                  .service = {.provider = args.provider, .model = args.model}});
  if (!answer) return fail(answer.error());
  cards::ParsedPairs parsed = cards::parse_card_pairs(answer->answer);
  cards::CardPairs pairs;
  pairs.provider = answer->provider;
  // Only the local provider's pairs are marked as following the citations. For that provider
  // unparsed text is dropped; for any other it is returned.
  pairs.pairs_follow_sources = answer->provider == retrieval::kLocalProvider;
  pairs.pairs = std::move(parsed.pairs);
  if (!pairs.pairs_follow_sources) pairs.unparsed = std::move(parsed.unparsed);
  // Chunk ids are listed in citation order, one per citation, whether or not the pairs follow
  // them.
  for (const auto& citation : answer->citations)
    pairs.source_chunk_ids.push_back(citation.chunk_id);
  return Reply::of(to_json(std::move(pairs)));
}

// As with the Markdown export: the text is made before the save dialog
// opens, and the file is replaced only once the new text is whole on disk.
Result<Reply> export_cards_tsv(CommandContext& context, const ExportCardsArgs& args) {
  // A transport without dialogs fails here, before the library folder is checked.
  auto dialogs = need(context.dialogs);
  if (!dialogs) return fail(dialogs.error());
  return with_library(context, [&](const std::filesystem::path& directory) -> Result<std::string> {
    // The TSV is built from the library, for one document or for all of them, before any dialog
    // opens.
    auto text = cards::export_cards_tsv(directory, args.document_id);
    if (!text) return fail(text.error());
    auto chosen = (*dialogs)->save_as(std::string(cards::kCardExportDefaultName));
    if (!chosen) return fail(chosen.error());
    // When no file is chosen, this reuses the Markdown export's no-file text.
    if (!*chosen) return fail(std::string(library::kNoExportFile));
    if (auto written = platform::replace_file(**chosen, *text); !written) {
      return fail(written.error());
    }
    return (*chosen)->string();
  });
}

}  // namespace

// Thirteen rows. Due and review answer with ScheduledCard records, and the other single-card
// commands with Card records.
std::vector<Command> card_commands() {
  return {
      row<create_card>("create_card", "R.Card"),
      row<update_card>("update_card", "R.Card"),
      row<delete_card>("delete_card", "string"),
      row<list_cards>("list_cards", "R.Card[]"),
      row<due_cards>("due_cards", "R.ScheduledCard[]"),
      row<review_card>("review_card", "R.ScheduledCard"),
      row<undo_last_review>("undo_last_review", "R.Card"),
      row<card_stats>("card_stats", "R.CardStats"),
      row<set_desired_retention>("set_desired_retention", "boolean"),
      row<get_desired_retention>("get_desired_retention", "number"),
      row<export_cards_tsv>("export_cards_tsv", "string"),
      row<create_cards_from_text>("create_cards_from_text", "R.MadeCards"),
      row<generate_card_pairs>("generate_card_pairs", "R.CardPairs"),
  };
}

}  // namespace orvane::commands
