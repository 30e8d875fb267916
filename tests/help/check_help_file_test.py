#!/usr/bin/env python3
"""The help-file checker notices what it is there to notice: a small help file with a missing
page, broken links and anchors and a missing picture; a header declaring an operation the
reference lacks or describing one differently; a command without an index entry."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_help_file  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
ARGS = None


class CheckHelpFile(unittest.TestCase):
    def test_reports_missing_pages_links_anchors_and_pictures(self):
        with tempfile.TemporaryDirectory() as folder:
            project = os.path.join(folder, "broken")
            shutil.copytree(os.path.join(FIXTURES, "broken"), project)
            subprocess.run([ARGS.chmcmd, "broken.hhp"], cwd=project, capture_output=True, check=True)
            problems = check_help_file.check(os.path.join(project, "broken.chm"), ARGS.extract)
        text = "\n".join(problems)
        for expected in ("'Gone page' -> missing.html", "'Alpha' -> page1.html#nowhere", "ghost.html",
                         "page2.html#gone", "lost.png"):
            self.assertIn(expected, text)
        # Links that resolve (a page, an anchor there, an anchor of the same page, another site)
        # and the index entry that is right are not reported.
        self.assertEqual(len(problems), 5, text)

    def test_operation_missing_from_the_reference_or_described_differently(self):
        problems = check_help_file.check(ARGS.tarn32, ARGS.extract,
                                         [ARGS.header, os.path.join(FIXTURES, "undocumented.h")])
        self.assertEqual(problems, [
            "the page of dbfDeleteRecord lacks its comment: 'Paints the record blue and sends it to'",
            "the index has no entry for dbfNotInTheReference",
        ])

    def test_command_without_an_index_entry(self):
        problems = check_help_file.check(ARGS.kvrexplore, ARGS.extract,
                                         commands=os.path.join(FIXTURES, "command_table_extra.txt"))
        self.assertEqual(problems, ["the index has no entry for the command 'Frobnicate the widgets'"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--chmcmd", "--extract", "--tarn32", "--kvrexplore", "--header"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
