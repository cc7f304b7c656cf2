#!/usr/bin/env python3
"""The least any context builder must do: write every candidate item of the
notebook as JSON once. Prints the median of nine rounds.

    python3 bench/agent_context_baseline.py /tmp/notes.json
"""
import json
import statistics
import sys
import time


def main() -> None:
    with open(sys.argv[1], encoding="utf-8") as f:
        doc = json.load(f)
    items = []
    for key in ("todos", "work_records", "projects", "focus_sessions", "agent_memories"):
        items.extend(doc.get(key) or [])
    rounds = []
    for _ in range(9):
        start = time.perf_counter()
        for item in items:
            json.dumps(item, ensure_ascii=False)
        rounds.append(time.perf_counter() - start)
    print(f"{len(items)} items, json.dumps each once: median {statistics.median(rounds) * 1000:.1f} ms "
          f"(min {min(rounds) * 1000:.1f} ms)")


if __name__ == "__main__":
    main()
