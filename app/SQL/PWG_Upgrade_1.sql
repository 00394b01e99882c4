-- Brings a data store of schema version 1 to version 2.
-- Version 2 adds nothing yet; this script only runs once PWG.sql declares version 2.

PRAGMA user_version = 2;
