/*
 * Joins the manifest, fetch, signature and install helpers into the two updater operations.
 * check_for_update validates this build's key, version and endpoint, fetches and parses the
 * manifest, and makes an offer only when its version is higher. download_and_install takes that
 * offer and rechecks what it can before touching the network or disk. It then streams the package
 * into a staging file while hashing it, and unpacks, checks and swaps folders only after the
 * signature verifies. Both read everything from UpdaterConfig, which build_config fills from
 * compiled-in settings.
 */
#include "shell/updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/unique_fd.h"
#include "shell/updater/fetch.h"
#include "shell/updater/minisign.h"
#include "shell/updater/update_settings.h"

namespace orvane::updater {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kNotConfigured = "Updates are not configured in this build.";

// Both the key and the endpoint must be set. An empty one marks a build made without updates and
// gets one fixed message rather than a parse error.
Result<PublicKey> configured_key(const UpdaterConfig& config) {
  if (config.public_key.empty() || config.endpoint.empty())
    return fail(std::string(kNotConfigured));
  return parse_public_key(config.public_key);
}

}  // namespace

// An unknown processor stops compilation, so every build has a package name.
std::string build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
#error "The updater knows no package name for this processor."
#endif
}

UpdaterConfig build_config(const fs::path& executable) {
  UpdaterConfig config;
  config.endpoint = settings::kEndpoint;
  config.public_key = settings::kPublicKey;
  config.current_version = settings::kCurrentVersion;
  config.arch = build_arch();
  config.executable = executable;
  config.allow_loopback_http = settings::kAllowLoopbackHttp;
  return config;
}

Result<std::optional<UpdateOffer>> check_for_update(const UpdaterConfig& config) {
  // The key is parsed here only to fail early on a badly configured build; its value is not used
  // during the check.
  if (auto key = configured_key(config); !key) return fail(key.error());
  // The running version must parse, because the comparison below dereferences it.
  const auto running = parse_version(config.current_version);
  if (!running) return fail("This build's version is not a dotted number.");
  const std::string url =
      fill_endpoint(config.endpoint, config.target, config.arch, config.current_version);
  if (!is_permitted_url(url, config.allow_loopback_http)) {
    return fail("The update endpoint of this build is not an HTTPS address.");
  }
  auto answer = fetch_text(url, kMaxManifestBytes,
                           FetchOptions{.allow_loopback_http = config.allow_loopback_http});
  if (!answer) return fail(answer.error());
  // 204 means there is no update; any status other than 200 or 204 fails with its number.
  if (answer->status == 204) return std::optional<UpdateOffer>();
  if (answer->status != 200) {
    return fail("The update server answered " + std::to_string(answer->status) + ".");
  }
  auto manifest = parse_manifest(answer->body);
  if (!manifest) return fail(manifest.error());
  if (!is_permitted_url(manifest->url, config.allow_loopback_http)) {
    return fail("The update server offered a package that is not at an HTTPS address.");
  }
  // An equal or lower manifest version gives no offer. The manifest's version is dereferenced
  // directly, relying on parse_manifest having refused one that is not a dotted number, as its
  // tests show.
  if (compare_versions(*parse_version(manifest->version), *running) <= 0) {
    return std::optional<UpdateOffer>();
  }
  UpdateOffer offer{.version = manifest->version,
                    .current_version = config.current_version,
                    .date = manifest->pub_date,
                    .body = manifest->notes,
                    .manifest = std::move(*manifest)};
  return std::optional<UpdateOffer>(std::move(offer));
}

Result<void> download_and_install(const UpdaterConfig& config, const UpdateOffer& offer,
                                  const DownloadEvents& events) {
  auto key = configured_key(config);
  if (!key) return fail(key.error());
  const UpdateManifest& manifest = offer.manifest;
  // The offer comes back from the caller, so the package address is checked again before anything
  // is fetched.
  if (!is_permitted_url(manifest.url, config.allow_loopback_http)) {
    return fail("The update server offered a package that is not at an HTTPS address.");
  }
  // Everything that can be refused without the package is refused before a
  // byte is downloaded or a folder made.
  auto signature = parse_signature(manifest.signature);
  if (!signature) return fail(signature.error());
  if (auto envelope = check_signature_envelope(*key, *signature, manifest.version); !envelope) {
    return envelope;
  }
  auto installation = installation_folder(config.executable);
  if (!installation) return fail(installation.error());
  auto staging = Staging::create(*installation);
  if (!staging) return fail(staging.error());

  const fs::path package = staging->path() / "package.zip";
  // O_EXCL refuses to reuse an existing file, and mode 0600 limits it to this user. UniqueFd
  // closes it on every return.
  const int fd = ::open(package.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("The update cannot be saved: " + std::string(std::strerror(errno)));
  platform::UniqueFd file(fd);
  PackageHasher hasher;
  DownloadSink sink{
      .started =
          [&](std::optional<std::uint64_t> length) {
            if (events) events(DownloadEvent{DownloadEvent::Kind::started, length, 0});
          },
      .chunk = [&](std::span<const std::uint8_t> chunk) -> Result<void> {
        // Each chunk is hashed before it is written, in arrival order, so the hash covers the same
        // bytes that go to the file.
        hasher.update(chunk);
        // write may store fewer bytes than asked, so the loop continues from where it stopped and
        // retries after EINTR.
        for (std::size_t done = 0; done < chunk.size();) {
          const ssize_t wrote = ::write(fd, chunk.data() + done, chunk.size() - done);
          if (wrote < 0 && errno == EINTR) continue;
          if (wrote <= 0) {
            return fail("The update cannot be saved: " + std::string(std::strerror(errno)));
          }
          done += static_cast<std::size_t>(wrote);
        }
        // A progress event carries this chunk's size, not a running total.
        if (events) {
          events(DownloadEvent{DownloadEvent::Kind::progress, std::nullopt, chunk.size()});
        }
        return {};
      }};
  if (auto fetched = download(manifest.url, config.max_package_bytes, sink,
                              FetchOptions{.allow_loopback_http = config.allow_loopback_http});
      !fetched) {
    return fetched;
  }
  // Closes the file before it is verified and unpacked from disk.
  file.reset();
  if (events) events(DownloadEvent{DownloadEvent::Kind::finished, std::nullopt, 0});

  // The envelope already passed above; this adds the hash check, and verify_package repeats the
  // envelope.
  if (auto verified = verify_package(*key, *signature, manifest.version, hasher.finish());
      !verified) {
    return verified;
  }
  const fs::path unpacked = staging->path() / "new";
  // The package is unpacked beside the installation and checked before the swap, so a bad package
  // leaves the installation untouched.
  if (auto done = unpack_package(package, unpacked, config.unpack); !done) return done;
  if (auto done = check_unpacked(unpacked); !done) return done;
  // The staging folder, removed on return, then holds the old version.
  return swap_folders(unpacked, *installation);
}

}  // namespace orvane::updater
