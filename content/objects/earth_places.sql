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

-- The ocean currents of currents.SSS (type CURRENT); custom property 1 marks
-- a cold current. Each is linked to its pick band "HCUR_<name>".
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES
  (90201, 18, 0, 36.0, -73.0, 18550, 0),
  (90202, 18, 0, 55.0, -56.0, 18550, 1),
  (90203, 18, 0, 31.0, -15.5, 18550, 1),
  (90204, 18, 0, -22.5, -41.5, 18550, 0),
  (90205, 18, 0, -24.0, 11.5, 18550, 1),
  (90206, 18, 0, 31.0, 132.0, 18550, 0),
  (90207, 18, 0, 36.0, -123.0, 18550, 1),
  (90208, 18, 0, -27.5, -74.0, 18550, 1),
  (90209, 18, 0, -27.5, 154.0, 18550, 0);

INSERT INTO labelProps (objectID, styleKey, captionHidden, captionLeft, alternateFade) VALUES
  (90201, '', 0, 0, 0),
  (90202, '', 0, 0, 0),
  (90203, '', 0, 0, 0),
  (90204, '', 0, 0, 0),
  (90205, '', 0, 0, 0),
  (90206, '', 0, 0, 0),
  (90207, '', 0, 0, 0),
  (90208, '', 0, 0, 0),
  (90209, '', 0, 0, 0);

INSERT INTO objectLabels (objectID, lang, label) VALUES
  (90201, 'en', 'Gulf Stream'), (90201, 'de', 'Golfstrom'), (90201, 'fr', 'Gulf Stream'), (90201, 'ru', 'Гольфстрим'),
  (90202, 'en', 'Labrador Current'), (90202, 'de', 'Labradorstrom'), (90202, 'fr', 'Courant du Labrador'), (90202, 'ru', 'Лабрадорское течение'),
  (90203, 'en', 'Canary Current'), (90203, 'de', 'Kanarenstrom'), (90203, 'fr', 'Courant des Canaries'), (90203, 'ru', 'Канарское течение'),
  (90204, 'en', 'Brazil Current'), (90204, 'de', 'Brasilstrom'), (90204, 'fr', 'Courant du Brésil'), (90204, 'ru', 'Бразильское течение'),
  (90205, 'en', 'Benguela Current'), (90205, 'de', 'Benguelastrom'), (90205, 'fr', 'Courant de Benguela'), (90205, 'ru', 'Бенгельское течение'),
  (90206, 'en', 'Kuroshio'), (90206, 'de', 'Kuroshio'), (90206, 'fr', 'Kuroshio'), (90206, 'ru', 'Куросио'),
  (90207, 'en', 'California Current'), (90207, 'de', 'Kalifornienstrom'), (90207, 'fr', 'Courant de Californie'), (90207, 'ru', 'Калифорнийское течение'),
  (90208, 'en', 'Humboldt Current'), (90208, 'de', 'Humboldtstrom'), (90208, 'fr', 'Courant de Humboldt'), (90208, 'ru', 'Перуанское течение'),
  (90209, 'en', 'East Australian Current'), (90209, 'de', 'Ostaustralstrom'), (90209, 'fr', 'Courant est-australien'), (90209, 'ru', 'Восточно-Австралийское течение');

INSERT INTO descriptions (objectID, lang, short, long) SELECT objectID, lang, label, '' FROM objectLabels
  WHERE objectID BETWEEN 90201 AND 90209;

INSERT INTO sceneObjects (id, objectName) VALUES
  (90201, 'HCUR_GulfStream'),
  (90202, 'HCUR_Labrador'),
  (90203, 'HCUR_Canary'),
  (90204, 'HCUR_Brazil'),
  (90205, 'HCUR_Benguela'),
  (90206, 'HCUR_Kuroshio'),
  (90207, 'HCUR_California'),
  (90208, 'HCUR_Humboldt'),
  (90209, 'HCUR_EastAustralian');
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES
  (90201, 90201),
  (90202, 90202),
  (90203, 90203),
  (90204, 90204),
  (90205, 90205),
  (90206, 90206),
  (90207, 90207),
  (90208, 90208),
  (90209, 90209);

COMMIT;
