-- Object types, display modes, map types and the types each may show, for
-- the sample content's objects database. Sizes: population for cities and
-- countries, area in km² for the rest.
BEGIN;

INSERT INTO objectTypes (id, typeName, image, weight, splineWeight, sizeThreshold, alwaysBig, defaultScale, infoColor) VALUES
  (1,  'CITY',              NULL, 10, NULL, 1000000, 0, 1.0, 'FFD040'),
  (2,  'ANTARCTICSTATION',  NULL,  6, NULL, 0,       0, 1.0, 'E0F0FF'),
  (3,  'ISLAND',            NULL, 19, NULL, 10000,   0, 1.0, '40C0FF'),
  (4,  'ARCHIPELAGO',       NULL,  8, NULL, 10000,   0, 1.0, '40A0E0'),
  (5,  'CAPE',              NULL,  4, NULL, 0,       0, 1.0, 'A0E0A0'),
  (6,  'PENINSULA',         NULL,  6, NULL, 10000,   0, 1.0, '80D080'),
  (7,  'OCEANOBJECT',       NULL,  4, NULL, 0,       0, 1.0, '60A0FF'),
  (8,  'WATERFALL',         NULL,  4, NULL, 0,       0, 1.0, '80C0FF'),
  (9,  'POLE',              NULL, 12, NULL, 0,       1, 1.0, 'FFFFFF'),
  (10, 'GRIDOBJECT',        NULL,  2, NULL, 0,       0, 1.0, 'C0C0C0'),
  (11, 'GRIDOBJECTLUMBRAE', NULL,  2, NULL, 0,       0, 1.0, 'C0C0FF'),
  (12, 'LAKE',              NULL, 19, NULL, 1000,    0, 1.0, '4080FF'),
  (13, 'SEA',               NULL, 14, NULL, 100000,  1, 1.0, '3070F0'),
  (14, 'OCEAN',             NULL, 16, NULL, 0,       1, 1.0, '2060E0'),
  (15, 'COUNTRY',           NULL, 20, NULL, 500000,  1, 1.0, 'FF8000'),
  (16, 'STATE',             NULL, 15, NULL, 200000,  0, 1.0, 'C0C0FF'),
  (17, 'CONTINENT',         NULL, 18, NULL, 0,       1, 1.0, 'FFC080'),
  (18, 'CURRENT',           NULL,  4, 12,   0,       1, 1.0, '2080FF'),
  (19, 'VEHICLE',           NULL,  3, NULL, 0,       0, 1.0, 'FFA0A0'),
  (20, 'PLANE',             NULL,  3, 8,    0,       0, 1.0, 'FF6060'),
  (21, 'NATURALZONE',       NULL, 19, NULL, 0,       1, 1.0, '90C060'),
  (22, 'LANGUAGE',          NULL,  5, NULL, 0,       1, 1.0, 'E0A0FF'),
  (23, 'PEOPLE',            NULL, 22, NULL, 0,       0, 1.0, 'FFB0B0'),
  (24, 'STAR',              NULL,  5, NULL, 0,       1, 1.0, 'FFFFFF'),
  (25, 'PLANET',            NULL,  5, NULL, 0,       1, 1.0, 'FFE0C0');

-- Pick order on the globe goes by weight: a person over the ground it stands
-- on; islands, lakes and natural zones over their continent; the continents
-- over the oceans' rough rectangles; the languages under everything.
-- A current is long: it counts as big, so its balloon opens where its ribbon
-- or its name was clicked, and it stays pickable from far out.

-- The display modes are the themes; the map types in their fixed order.
INSERT INTO modes (id, name) VALUES
  (1, 'Calvane'), (2, 'Tovrin'), (3, 'Quessa'), (4, 'Lumbrae'), (5, 'Harrowin'), (6, 'Orbisle');
INSERT INTO maps (id, name) VALUES
  (1, 'Geographical'), (2, 'Political'), (3, 'Vegetation'), (4, 'Languages');

-- Every type on every map (map 0) and in every mode.
INSERT INTO allowedTypesForMap (typeID, mapID) SELECT id, 0 FROM objectTypes;
INSERT INTO allowedTypesForMode (typeID, modeID) SELECT objectTypes.id, modes.id FROM objectTypes, modes;

COMMIT;
