-- Oceans and poles of the sample content, placed by hand; size is the area in km².
BEGIN;

INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES
  (90001, 14, 165250000,   0.0, -160.0, 18550, 0),
  (90002, 14, 106460000,  15.0,  -40.0, 18550, 0),
  (90003, 14, 70560000,  -20.0,   80.0, 18550, 0),
  (90004, 14, 21960000,  -62.0,   20.0, 18550, 0),
  (90005, 14, 14060000,   80.0,  170.0, 18550, 0),
  (90101, 9,  0,          90.0,    0.0, 18550, 0),
  (90102, 9,  0,         -90.0,    0.0, 18550, 0);

INSERT INTO labelProps (objectID, styleKey, captionHidden, captionLeft, alternateFade) VALUES
  (90001, '', 0, 0, 0), (90002, '', 0, 0, 0), (90003, '', 0, 0, 0), (90004, '', 0, 0, 0),
  (90005, '', 0, 0, 0), (90101, '', 0, 0, 0), (90102, '', 0, 0, 0);

INSERT INTO objectLabels (objectID, lang, label) VALUES
  (90001, 'en', 'Pacific Ocean'),  (90001, 'de', 'Pazifischer Ozean'), (90001, 'fr', 'Océan Pacifique'),  (90001, 'ru', 'Тихий океан'),
  (90002, 'en', 'Atlantic Ocean'), (90002, 'de', 'Atlantischer Ozean'), (90002, 'fr', 'Océan Atlantique'), (90002, 'ru', 'Атлантический океан'),
  (90003, 'en', 'Indian Ocean'),   (90003, 'de', 'Indischer Ozean'),   (90003, 'fr', 'Océan Indien'),     (90003, 'ru', 'Индийский океан'),
  (90004, 'en', 'Southern Ocean'), (90004, 'de', 'Südlicher Ozean'),   (90004, 'fr', 'Océan Austral'),    (90004, 'ru', 'Южный океан'),
  (90005, 'en', 'Arctic Ocean'),   (90005, 'de', 'Arktischer Ozean'),  (90005, 'fr', 'Océan Arctique'),   (90005, 'ru', 'Северный Ледовитый океан'),
  (90101, 'en', 'North Pole'),     (90101, 'de', 'Nordpol'),           (90101, 'fr', 'Pôle Nord'),        (90101, 'ru', 'Северный полюс'),
  (90102, 'en', 'South Pole'),     (90102, 'de', 'Südpol'),            (90102, 'fr', 'Pôle Sud'),         (90102, 'ru', 'Южный полюс');

-- Descriptions repeat the label; their long texts are empty.
INSERT INTO descriptions (objectID, lang, short, long) SELECT objectID, lang, label, '' FROM objectLabels
  WHERE objectID BETWEEN 90001 AND 90102;

-- The poles' pick shapes in the globe's scene file.
INSERT INTO sceneObjects (id, objectName) VALUES (90101, 'Pole_North'), (90102, 'Pole_South');
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (90101, 90101), (90102, 90102);

-- The lines of the globe grid (type GRIDOBJECT); their pick bands are in
-- the grid's scene file, named after them.
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES
  (90201, 10, 0,   0.0,       0.0, 18550, 0),
  (90202, 10, 0,   0.0,       0.0, 18550, 0),
  (90203, 10, 0,  66.562225,  0.0, 18550, 0),
  (90204, 10, 0, -66.562225,  0.0, 18550, 0),
  (90205, 10, 0,  23.4378,    0.0, 18550, 0),
  (90206, 10, 0, -23.4378,    0.0, 18550, 0),
  (90207, 10, 0,   0.0,     180.0, 18550, 0),
  (90208, 10, 0,   0.0,      90.0, 18550, 0);

INSERT INTO labelProps (objectID, styleKey, captionHidden, captionLeft, alternateFade) VALUES
  (90201, '', 0, 0, 0), (90202, '', 0, 0, 0), (90203, '', 0, 0, 0), (90204, '', 0, 0, 0),
  (90205, '', 0, 0, 0), (90206, '', 0, 0, 0), (90207, '', 0, 0, 0), (90208, '', 0, 0, 0);

INSERT INTO objectLabels (objectID, lang, label) VALUES
  (90201, 'en', 'Prime Meridian'),          (90201, 'de', 'Nullmeridian'),             (90201, 'fr', 'Méridien de Greenwich'), (90201, 'ru', 'Нулевой меридиан'),
  (90202, 'en', 'Equator'),                 (90202, 'de', 'Äquator'),                  (90202, 'fr', 'Équateur'),              (90202, 'ru', 'Экватор'),
  (90203, 'en', 'Arctic Circle'),           (90203, 'de', 'Nördlicher Polarkreis'),    (90203, 'fr', 'Cercle arctique'),       (90203, 'ru', 'Северный полярный круг'),
  (90204, 'en', 'Antarctic Circle'),        (90204, 'de', 'Südlicher Polarkreis'),     (90204, 'fr', 'Cercle antarctique'),    (90204, 'ru', 'Южный полярный круг'),
  (90205, 'en', 'Tropic of Cancer'),        (90205, 'de', 'Wendekreis des Krebses'),   (90205, 'fr', 'Tropique du Cancer'),    (90205, 'ru', 'Северный тропик'),
  (90206, 'en', 'Tropic of Capricorn'),     (90206, 'de', 'Wendekreis des Steinbocks'), (90206, 'fr', 'Tropique du Capricorne'), (90206, 'ru', 'Южный тропик'),
  (90207, 'en', 'International Date Line'), (90207, 'de', 'Datumsgrenze'),             (90207, 'fr', 'Ligne de changement de date'), (90207, 'ru', 'Линия перемены дат'),
  (90208, 'en', 'Terminator'),              (90208, 'de', 'Tag-Nacht-Grenze'),         (90208, 'fr', 'Terminateur'),           (90208, 'ru', 'Терминатор');

INSERT INTO descriptions (objectID, lang, short, long) SELECT objectID, lang, label, '' FROM objectLabels
  WHERE objectID BETWEEN 90201 AND 90208;

INSERT INTO sceneObjects (id, objectName) VALUES
  (90201, 'HG_Prime Meridian'), (90202, 'HG_Equator'), (90203, 'HG_Arctic Circle'), (90204, 'HG_Antarctic Circle'),
  (90205, 'HG_Tropic of Cancer'), (90206, 'HG_Tropic of Capricorn'), (90207, 'HG_IDL'), (90208, 'HG_Terminator');
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES
  (90201, 90201), (90202, 90202), (90203, 90203), (90204, 90204),
  (90205, 90205), (90206, 90206), (90207, 90207), (90208, 90208);

COMMIT;
