// The build-time values the page reads, typed (Vite's own type leaves every
// one `any`).
interface ImportMetaEnv {
  readonly VITE_SERVICE_API_BASE?: string;
}
