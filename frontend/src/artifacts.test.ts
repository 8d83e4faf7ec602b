import { expect, test } from "vitest";
import { ARTIFACTS_SHOWN, artifactCountText, visibleArtifacts } from "./artifacts";
import type { LocalStudyArtifact } from "./generated/records";

const artifact = (i: number, kind: string) => ({ id: `a${i}`, kind, title: `T${i}` }) as LocalStudyArtifact;
const list = [
  ...Array.from({ length: 30 }, (_, i) => artifact(i, "summary")),
  ...Array.from({ length: 3 }, (_, i) => artifact(100 + i, "quiz")),
];

test.each([
  ["", false, ARTIFACTS_SHOWN, "12 of 33"],
  ["", true, 33, "33"],
  ["quiz", false, 3, "3"],
  ["summary", false, ARTIFACTS_SHOWN, "12 of 30"],
])("kind %j, all %s: %i rows shown, the count says %s", (kind, all, shown, count) => {
  expect(visibleArtifacts(list, kind, all)).toHaveLength(shown);
  expect(artifactCountText(list, kind, all)).toBe(count);
});
