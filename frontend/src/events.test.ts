import { describe, expect, test } from "vitest";
import { createEventBus } from "./events";

interface TestEvents {
  opened: { id: string };
  counted: { n: number };
}

function recordingBus() {
  const bus = createEventBus<TestEvents>();
  const log: string[] = [];
  return { bus, log };
}

describe("createEventBus", () => {
  test("handlers run at once, in the order they were added, each with the payload", () => {
    const { bus, log } = recordingBus();
    bus.on("opened", ({ id }) => log.push(`a:${id}`));
    bus.on("opened", ({ id }) => log.push(`b:${id}`));
    bus.on("counted", ({ n }) => log.push(`count:${n}`));
    bus.emit("opened", { id: "doc-1" });
    log.push("after emit");
    bus.emit("counted", { n: 2 });
    expect(log).toEqual(["a:doc-1", "b:doc-1", "after emit", "count:2"]);
  });

  test("an event nobody listens to is no error", () => {
    const { bus } = recordingBus();
    expect(() => bus.emit("counted", { n: 1 })).not.toThrow();
  });

  test("the function `on` gives stops that subscription only, however often it is called", () => {
    const { bus, log } = recordingBus();
    const handler = ({ n }: { n: number }) => log.push(`h${n}`);
    const first = bus.on("counted", handler);
    bus.on("counted", handler);
    first();
    first();
    bus.emit("counted", { n: 1 });
    expect(log).toEqual(["h1"]);
  });

  // Handlers a, b and c; during the first emit b removes one of them.
  test.each([
    ["b removes itself", "b", ["a1", "b1", "c1", "a2", "c2"]],
    ["b removes c, which is not called any more", "c", ["a1", "b1", "a2", "b2"]],
    ["b removes a, which has already run", "a", ["a1", "b1", "c1", "b2", "c2"]],
  ] as const)("%s", (_name, victim, expected) => {
    const { bus, log } = recordingBus();
    const stops = new Map<string, () => void>();
    stops.set("a", bus.on("counted", ({ n }) => log.push(`a${n}`)));
    stops.set(
      "b",
      bus.on("counted", ({ n }) => {
        log.push(`b${n}`);
        if (n === 1) stops.get(victim)?.();
      }),
    );
    stops.set("c", bus.on("counted", ({ n }) => log.push(`c${n}`)));
    bus.emit("counted", { n: 1 });
    bus.emit("counted", { n: 2 });
    expect(log).toEqual(expected);
  });

  test("a handler added during an emit is first called by the next one", () => {
    const { bus, log } = recordingBus();
    let added = false;
    bus.on("counted", ({ n }) => {
      log.push(`outer${n}`);
      if (!added) {
        added = true;
        bus.on("counted", ({ n: m }) => log.push(`inner${m}`));
      }
    });
    bus.emit("counted", { n: 1 });
    bus.emit("counted", { n: 2 });
    expect(log).toEqual(["outer1", "outer2", "inner2"]);
  });

  test("an emit from inside a handler runs to the end before the outer one goes on", () => {
    const { bus, log } = recordingBus();
    bus.on("opened", ({ id }) => {
      log.push(`opened:${id}`);
      bus.emit("counted", { n: 1 });
    });
    bus.on("opened", () => log.push("opened:second"));
    bus.on("counted", ({ n }) => log.push(`counted:${n}`));
    bus.emit("opened", { id: "x" });
    expect(log).toEqual(["opened:x", "counted:1", "opened:second"]);
  });

  test("a handler that throws stops the emit there, as a direct call would", () => {
    const { bus, log } = recordingBus();
    bus.on("counted", () => {
      throw new Error("broken region");
    });
    bus.on("counted", () => log.push("later"));
    expect(() => bus.emit("counted", { n: 1 })).toThrow("broken region");
    expect(log).toEqual([]);
  });

  test("names and payloads are those of the map", () => {
    const { bus } = recordingBus();
    // @ts-expect-error: not an event of the map
    bus.on("closed", () => undefined);
    // @ts-expect-error: the payload of "opened" has an id, not a count
    bus.emit("opened", { n: 1 });
    // @ts-expect-error: a handler of "counted" gets a number, not a text
    bus.on("counted", (payload: { n: string }) => payload);
    bus.emit("opened", { id: "fine" });
  });
});
