-- Schema of the Paperwing data store.
-- Raise the user_version below with every change of the schema; it stays the last statement
-- of this file. Where an existing data store can be brought up to date, add the script
-- PWG_Upgrade_<old version>.sql, ending with the new user_version.

-- Configuration: the program's own values and the secure storage, per component.
CREATE TABLE Configuration (
    "component" TEXT NOT NULL,
    "key" TEXT NOT NULL,
    "value" TEXT,
    PRIMARY KEY ("component", "key")
);

-- Metrics: usage and failure events waiting to be uploaded.
CREATE TABLE Metrics (
    "eventId" INTEGER PRIMARY KEY,
    "timestamp" INTEGER,
    "level" INTEGER,
    "component" TEXT,
    "name" TEXT
);

-- MetricsData: the extended key/value data of an event, removed with it.
CREATE TABLE MetricsData (
    "eventId" INTEGER REFERENCES Metrics ("eventId") ON DELETE CASCADE,
    "key" TEXT,
    "value" TEXT
);

CREATE INDEX IX_MetricsData_EventId ON MetricsData ("EventId");

PRAGMA user_version = 1;
