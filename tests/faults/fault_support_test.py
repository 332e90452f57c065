#!/usr/bin/env python3
"""The pieces of fault_support.py that decide what a fault test runs, without Wine: the parts
of a split test take every kill point exactly once, and the option that asks for a part leaves
the script's own arguments where it expects them.

    fault_support_test.py
"""
import os
import unittest

from fault_support import Share, wine_state


class ShareTest(unittest.TestCase):
    def test_parts_take_every_kill_point_once(self):
        for count in (1, 2, 3, 5, 6):
            shares_of = [Share(number, count) for number in range(1, count + 1)]
            for index in range(200):
                takers = [share.number for share in shares_of if share.takes(index)]
                self.assertEqual(len(takers), 1, f"kill point {index} of {count} parts: {takers}")

    def test_each_part_takes_its_share(self):
        # 138 kill points in 6 parts: none carries more than one beyond the others.
        shares = [sum(Share(number, 6).takes(index) for index in range(138))
                  for number in range(1, 7)]
        self.assertEqual(sum(shares), 138)
        self.assertLessEqual(max(shares) - min(shares), 1)

    def test_option_is_taken_out_of_the_arguments(self):
        cases = [
            (["test.py", "a.exe", "b.exe", "--part", "2/3"], ["test.py", "a.exe", "b.exe"], 2, 3),
            (["test.py", "a.exe", "b.exe", "c.exe", "--part", "3/3"],
             ["test.py", "a.exe", "b.exe", "c.exe"], 3, 3),
            (["test.py", "--part", "1/4", "a.exe", "b.exe"], ["test.py", "a.exe", "b.exe"], 1, 4),
            (["test.py", "a.exe", "b.exe"], ["test.py", "a.exe", "b.exe"], 1, 1),
        ]
        for argv, left, number, count in cases:
            share = Share.take_from(argv)
            self.assertEqual((argv, share.number, share.count), (left, number, count))

    def test_parts_that_do_not_exist_are_refused(self):
        for option in ("0/3", "4/3", "1/0", "two/3"):
            with self.assertRaises(ValueError, msg=option):
                Share.take_from(["test.py", "a.exe", "b.exe", "--part", option])


class WineStateTest(unittest.TestCase):
    def state(self, **environment):
        saved = dict(os.environ)
        for name in ("QUORVANTA_WINE_STATE", "CTEST_RESOURCE_GROUP_0_WINE",
                     "QUORVANTA_WINE_LANES"):
            os.environ.pop(name, None)
        os.environ.update(environment)
        try:
            return wine_state()
        finally:
            os.environ.clear()
            os.environ.update(saved)

    def test_lane_from_ctest_or_a_named_state(self):
        cases = [
            ({"CTEST_RESOURCE_GROUP_0_WINE": "id:3,slots:1", "QUORVANTA_WINE_LANES": "/b"},
             "/b/wine-state-3"),
            ({"CTEST_RESOURCE_GROUP_0_WINE": "id:12,slots:1", "QUORVANTA_WINE_LANES": "/b"},
             "/b/wine-state-12"),
            # A state named outright wins over the lane, as when a script is run by hand.
            ({"QUORVANTA_WINE_STATE": "/s", "CTEST_RESOURCE_GROUP_0_WINE": "id:2,slots:1",
              "QUORVANTA_WINE_LANES": "/b"}, "/s"),
            ({"CTEST_RESOURCE_GROUP_0_WINE": "id:2,slots:1"}, None),
            ({}, None),
        ]
        for environment, expected in cases:
            self.assertEqual(self.state(**environment), expected, environment)


if __name__ == "__main__":
    unittest.main()
