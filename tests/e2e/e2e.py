#!/usr/bin/python3
"""End-to-end runs of the real Wrenlow program, used as a person uses it: started under a
virtual display with its accessibility bridge on, read through the accessibility tree and
driven with synthetic clicks and keys, against the test world's real Dovecot, Postfix,
gnome-keyring and a stand-in notification server. Each scenario checks the servers too.

  e2e.py --binary build/host/Wrenlow --shots build/e2e-shots SCENARIO
  e2e.py --list

Exit codes: 0 passed, 1 failed, 77 skipped (the reason is printed). Each scenario leaves a
picture of its last step (and of the moment it failed) and the program's log in --shots."""

import argparse
import os
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from world import Skip, World  # noqa: E402

SKIP = 77


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary")
    parser.add_argument("--shots", default="e2e-shots")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("scenario", nargs="?")
    args = parser.parse_args()

    import scenarios
    if args.list:
        print("\n".join(scenarios.ALL))
        return 0
    if args.scenario not in scenarios.ALL:
        print(f"unknown scenario {args.scenario!r}; one of: {', '.join(scenarios.ALL)}")
        return 2
    scenario = scenarios.ALL[args.scenario]
    binary = os.path.abspath(args.binary)
    shots = os.path.abspath(args.shots)
    os.makedirs(shots, exist_ok=True)

    # A failure's records from an earlier run would read as this run's.
    for stale in (f"{args.scenario}-failed.png", f"{args.scenario}-failed.tree.txt"):
        if os.path.exists(os.path.join(shots, stale)):
            os.remove(os.path.join(shots, stale))

    world = None
    try:
        missing = scenarios.missing_screens(scenario)
        if missing:
            raise Skip(missing)
        if not os.access(binary, os.X_OK):
            raise Skip(f"no program at {binary} (build the wrenlow target)")
        if getattr(scenario, "bare", False):
            scenario(binary, shots)
        else:
            world = World(args.scenario, binary, shots, *getattr(scenario, "screen",
                                                                  (1280, 900)))
            world.start()
            scenario(world)
        print(f"{args.scenario}: passed (picture and log in {shots})")
        return 0
    except Skip as reason:
        print(f"SKIP {args.scenario}: {reason}")
        return SKIP
    except Exception:
        traceback.print_exc()
        if world and world.app:
            try:
                world.app.screenshot(os.path.join(shots, f"{args.scenario}-failed.png"))
                print(f"picture of the failure: {shots}/{args.scenario}-failed.png")
            except Exception as error:
                print(f"(no picture of the failure: {error})")
            try:
                tree = os.path.join(shots, f"{args.scenario}-failed.tree.txt")
                with open(tree, "w") as f:
                    f.write(world.app.dump() + "\n")
                print(f"accessibility tree of the failure: {tree}")
            except Exception as error:
                print(f"(no accessibility tree of the failure: {error})")
        if world:
            print(f"program log: {world.log_path}")
        print(f"{args.scenario}: FAILED")
        return 1
    finally:
        if world:
            world.close()


if __name__ == "__main__":
    sys.exit(main())
