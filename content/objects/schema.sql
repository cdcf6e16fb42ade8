-- Schema of the objects database ("objects.db"). The engine reads objects.* and
-- labelProps.* by column position: keep the column order.
PRAGMA foreign_keys = OFF;

CREATE TABLE objectTypes (
    id            INTEGER PRIMARY KEY,
    typeName      TEXT NOT NULL UNIQUE,
    image         TEXT,
    weight        INTEGER NOT NULL DEFAULT 0,
    splineWeight  INTEGER,
    sizeThreshold REAL NOT NULL DEFAULT 0,
    alwaysBig     INTEGER NOT NULL DEFAULT 0,
    defaultScale  REAL,
    infoColor     TEXT NOT NULL DEFAULT 'FFFFFF'
);

CREATE TABLE objects (
    id         INTEGER PRIMARY KEY,
    typeID     INTEGER NOT NULL REFERENCES objectTypes(id),
    size       REAL NOT NULL DEFAULT 0,
    latitude   REAL NOT NULL DEFAULT 0,
    longitude  REAL NOT NULL DEFAULT 0,
    elevation  REAL NOT NULL DEFAULT 0,
    customProp INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE objectLabels (
    objectID INTEGER NOT NULL REFERENCES objects(id),
    lang     TEXT NOT NULL,
    label    TEXT NOT NULL,
    PRIMARY KEY (objectID, lang)
);

CREATE TABLE labelProps (
    objectID      INTEGER PRIMARY KEY REFERENCES objects(id),
    styleKey      TEXT NOT NULL DEFAULT '',
    captionHidden INTEGER NOT NULL DEFAULT 0,
    captionLeft   INTEGER NOT NULL DEFAULT 0,
    alternateFade INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE descriptions (
    objectID INTEGER NOT NULL REFERENCES objects(id),
    lang     TEXT NOT NULL,
    short    TEXT,
    long     TEXT,
    PRIMARY KEY (objectID, lang)
);

CREATE TABLE photos (objectID INTEGER NOT NULL, photo TEXT);
CREATE TABLE constellationImages (objectID INTEGER NOT NULL, image TEXT);
CREATE TABLE stateSymbols (objectID INTEGER NOT NULL, flag TEXT, coatOfArms TEXT);

CREATE TABLE sceneObjects (
    id         INTEGER PRIMARY KEY,
    objectName TEXT NOT NULL
);

CREATE TABLE objectLinks (
    objectID      INTEGER NOT NULL,
    sceneObjectID INTEGER NOT NULL
);

CREATE TABLE weatherIDs (
    objectID   INTEGER PRIMARY KEY,
    geoNamesID INTEGER NOT NULL
);

CREATE TABLE allowedTypesForMap (typeID INTEGER NOT NULL, mapID INTEGER NOT NULL);
CREATE TABLE allowedTypesForMode (typeID INTEGER NOT NULL, modeID INTEGER NOT NULL);

CREATE TABLE splineObjectGroups (
    name          TEXT NOT NULL,
    prefix        TEXT NOT NULL,
    sss           TEXT NOT NULL,
    typeID        INTEGER NOT NULL,
    italic        INTEGER NOT NULL DEFAULT 0,
    createHelpers INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE splineObjects (
    splineObjectName TEXT NOT NULL,
    objectID         INTEGER NOT NULL
);

CREATE TABLE modes (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE maps (id INTEGER PRIMARY KEY, name TEXT NOT NULL);

CREATE INDEX objectsByType ON objects(typeID);
CREATE INDEX linksByScene ON objectLinks(sceneObjectID);
CREATE INDEX linksByObject ON objectLinks(objectID);
CREATE INDEX sceneObjectsByName ON sceneObjects(objectName);
CREATE INDEX splineObjectsByName ON splineObjects(splineObjectName);
