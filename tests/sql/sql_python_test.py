#!/usr/bin/python3
# The SQL tables as a Python program meets them, through Debian's python3 and its sqlite3 module
# with the extension loaded: a duplicate key raises sqlite3.IntegrityError (extended code
# SQLITE_CONSTRAINT_UNIQUE), NULL is a field's empty value in INSERT and UPDATE, SELECT * gives
# the fields without the raw data, and values that do not fit are constraint errors too.
# Usage: sql_python_test.py EXTENSION TARN_TOOL
import os
import sqlite3
import struct
import subprocess
import sys
import tempfile
import unittest

EXTENSION, TOOL = sys.argv[1], sys.argv[2]


def layout_file(name, fields):
    """A .lyt file with one active layout; fields are (type, name, position, length)."""
    area = struct.pack("<I", 1) + struct.pack("<I", len(fields)) + name.encode().ljust(128, b"\0")
    for type_name, field_name, position, length in fields:
        area += (type_name.encode().ljust(16, b"\0") + field_name.encode().ljust(128, b"\0") +
                 b"\0" * 16 + struct.pack("<qqii", position, length, 100, 0))
    header = bytearray(293)
    header[0:10] = b"TARN.LYT.1"
    struct.pack_into("<IIIII", header, 273, 1, 294, len(area) - 4, 0, 0)
    return bytes(header) + area


def customer(name, city, balance):
    return name.encode().ljust(10, b"\0") + city.encode().ljust(10, b"\0") + struct.pack("<I", balance)


class SqlFromPython(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.kvr = os.path.join(self.folder.name, "customers.kvr")
        for record in (customer("apple", "Leeds", 10), customer("dill", "York", 20), customer("egg", "Bath", 30)):
            subprocess.run([TOOL, "put", self.kvr], input=record, check=True, capture_output=True)
        subprocess.run([TOOL, "index", "create", self.kvr, "name", "--position", "1", "--length", "10",
                        "--type", "binary"], check=True, capture_output=True)
        lyt = os.path.join(self.folder.name, "customers.lyt")
        with open(lyt, "wb") as out:
            out.write(layout_file("Customers", [("STRING", "Name", 1, 10), ("STRING", "City", 11, 10),
                                                ("DWORD", "Balance", 21, 4)]))
        self.db = sqlite3.connect(":memory:")
        self.db.enable_load_extension(True)
        self.db.load_extension(EXTENSION)
        self.db.execute("CREATE VIRTUAL TABLE temp.c USING tarn('%s', '%s')" % (self.kvr, lyt))

    def tearDown(self):
        self.db.close()
        self.folder.cleanup()

    def rows(self, sql):
        return self.db.execute(sql).fetchall()

    def test_duplicate_key_raises_integrity_error(self):
        with self.assertRaises(sqlite3.IntegrityError) as raised:
            with self.db:
                self.db.execute("INSERT INTO c(Name, City) VALUES ('apple', 'Hull')")
        self.assertEqual(raised.exception.sqlite_errorcode, sqlite3.SQLITE_CONSTRAINT_UNIQUE)
        self.assertEqual(self.rows("SELECT count(*) FROM c"), [(3,)])
        with self.db:
            self.db.execute("INSERT INTO c(Name, City) VALUES ('fig', 'Hull')")
        self.assertEqual(self.rows("SELECT count(*) FROM c"), [(4,)])

    def test_null_is_the_fields_empty_value_never_ignored(self):
        with self.db:
            self.db.execute("UPDATE c SET City = NULL, Balance = NULL WHERE Name = 'dill'")
            self.db.execute("INSERT INTO c(Name, City, Balance) VALUES ('kiwi', NULL, NULL)")
        self.assertEqual(self.rows("SELECT Name, City, Balance FROM c WHERE record IN (2, 4)"),
                         [("dill", "", 0), ("kiwi", "", 0)])

    def test_select_star_gives_the_fields_without_the_raw_data(self):
        cursor = self.db.execute("SELECT * FROM c ORDER BY record")
        self.assertEqual([column[0] for column in cursor.description], ["record", "Name", "City", "Balance"])
        self.assertEqual(cursor.fetchall()[0], (1, "apple", "Leeds", 10))
        self.assertEqual(self.rows("SELECT length(data) FROM c WHERE record = 1"), [(24,)])

    def test_values_that_do_not_fit_are_constraint_errors(self):
        for statement in ("INSERT INTO c(Balance) VALUES (4294967296)",
                          "INSERT INTO c(Name) VALUES ('tenletters')",
                          "UPDATE c SET Balance = -1 WHERE record = 1"):
            with self.subTest(statement=statement):
                with self.assertRaises(sqlite3.IntegrityError):
                    with self.db:
                        self.db.execute(statement)
        self.assertEqual(self.rows("SELECT count(*), sum(Balance) FROM c"), [(3, 60)])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
