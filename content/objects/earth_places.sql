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

-- The planes of the planes theme: one object a model, named after its scene
-- nodes without their numbers.
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES
  (90201, 20, 0, 0.0, 0.0, 0, 0),
  (90202, 20, 0, 0.0, 0.0, 0, 0);
INSERT INTO labelProps (objectID, styleKey, captionHidden, captionLeft, alternateFade) VALUES
  (90201, '', 1, 0, 0), (90202, '', 1, 0, 0);
INSERT INTO objectLabels (objectID, lang, label) VALUES
  (90201, 'en', 'Jet airliner'),      (90201, 'de', 'Düsenverkehrsflugzeug'), (90201, 'fr', 'Avion de ligne à réaction'), (90201, 'ru', 'Реактивный авиалайнер'),
  (90202, 'en', 'Propeller airplane'), (90202, 'de', 'Propellerflugzeug'),    (90202, 'fr', 'Avion à hélices'),           (90202, 'ru', 'Винтовой самолёт');
INSERT INTO descriptions (objectID, lang, short, long) VALUES
  (90201, 'en', 'Passenger jet', 'A jet airliner on its way between two regions of the world.'),
  (90201, 'de', 'Passagierjet', 'Ein Düsenverkehrsflugzeug auf dem Weg zwischen zwei Regionen der Welt.'),
  (90201, 'fr', 'Avion de ligne', 'Un avion de ligne à réaction en route entre deux régions du monde.'),
  (90201, 'ru', 'Пассажирский самолёт', 'Реактивный авиалайнер в пути между двумя регионами мира.'),
  (90202, 'en', 'Propeller airplane', 'A propeller airplane on a shorter flight between two regions.'),
  (90202, 'de', 'Propellerflugzeug', 'Ein Propellerflugzeug auf einem kürzeren Flug zwischen zwei Regionen.'),
  (90202, 'fr', 'Avion à hélices', 'Un avion à hélices sur un vol plus court entre deux régions.'),
  (90202, 'ru', 'Винтовой самолёт', 'Винтовой самолёт на более коротком рейсе между двумя регионами.');
INSERT INTO sceneObjects (id, objectName) VALUES (90201, 'Plane_Jet'), (90202, 'Plane_Prop');
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (90201, 90201), (90202, 90202);

-- The ships of ships.SSS (type VEHICLE): one object a kind, named after the
-- ships' hit volumes "HV_Ship01", ... without their numbers.
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES
  (90701, 19, 0, 0.0, 0.0, 0, 0),
  (90702, 19, 0, 0.0, 0.0, 0, 0);
INSERT INTO labelProps (objectID, styleKey, captionHidden, captionLeft, alternateFade) VALUES
  (90701, '', 1, 0, 0), (90702, '', 1, 0, 0);
INSERT INTO objectLabels (objectID, lang, label) VALUES
  (90701, 'en', 'Cargo ship'), (90701, 'de', 'Frachtschiff'), (90701, 'fr', 'Cargo'),      (90701, 'ru', 'Грузовое судно'),
  (90702, 'en', 'Icebreaker'), (90702, 'de', 'Eisbrecher'),   (90702, 'fr', 'Brise-glace'), (90702, 'ru', 'Ледокол');
INSERT INTO descriptions (objectID, lang, short, long) VALUES
  (90701, 'en', 'Container ship', 'A container ship on its route across the ocean.'),
  (90701, 'de', 'Containerschiff', 'Ein Containerschiff auf seiner Route über den Ozean.'),
  (90701, 'fr', 'Porte-conteneurs', 'Un porte-conteneurs sur sa route à travers l''océan.'),
  (90701, 'ru', 'Контейнеровоз', 'Контейнеровоз на своём маршруте через океан.'),
  (90702, 'en', 'Icebreaker', 'An icebreaker clearing a way through the Arctic ice.'),
  (90702, 'de', 'Eisbrecher', 'Ein Eisbrecher, der sich einen Weg durch das arktische Eis bahnt.'),
  (90702, 'fr', 'Brise-glace', 'Un brise-glace qui ouvre un passage dans la glace de l''Arctique.'),
  (90702, 'ru', 'Ледокол', 'Ледокол прокладывает путь через арктические льды.');
INSERT INTO sceneObjects (id, objectName) VALUES (90701, 'HV_Ship'), (90702, 'HV_Icebreaker');
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (90701, 90701), (90702, 90702);

-- The ocean currents of currents.SSS (type CURRENT); custom property 1 marks
-- a cold current. Each is linked to its pick band "HCUR_<name>".
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES
  (90301, 18, 0, 36.0, -73.0, 18550, 0),
  (90302, 18, 0, 55.0, -56.0, 18550, 1),
  (90303, 18, 0, 31.0, -15.5, 18550, 1),
  (90304, 18, 0, -22.5, -41.5, 18550, 0),
  (90305, 18, 0, -24.0, 11.5, 18550, 1),
  (90306, 18, 0, 31.0, 132.0, 18550, 0),
  (90307, 18, 0, 36.0, -123.0, 18550, 1),
  (90308, 18, 0, -27.5, -74.0, 18550, 1),
  (90309, 18, 0, -27.5, 154.0, 18550, 0);

INSERT INTO labelProps (objectID, styleKey, captionHidden, captionLeft, alternateFade) VALUES
  (90301, '', 0, 0, 0),
  (90302, '', 0, 0, 0),
  (90303, '', 0, 0, 0),
  (90304, '', 0, 0, 0),
  (90305, '', 0, 0, 0),
  (90306, '', 0, 0, 0),
  (90307, '', 0, 0, 0),
  (90308, '', 0, 0, 0),
  (90309, '', 0, 0, 0);

INSERT INTO objectLabels (objectID, lang, label) VALUES
  (90301, 'en', 'Gulf Stream'), (90301, 'de', 'Golfstrom'), (90301, 'fr', 'Gulf Stream'), (90301, 'ru', 'Гольфстрим'),
  (90302, 'en', 'Labrador Current'), (90302, 'de', 'Labradorstrom'), (90302, 'fr', 'Courant du Labrador'), (90302, 'ru', 'Лабрадорское течение'),
  (90303, 'en', 'Canary Current'), (90303, 'de', 'Kanarenstrom'), (90303, 'fr', 'Courant des Canaries'), (90303, 'ru', 'Канарское течение'),
  (90304, 'en', 'Brazil Current'), (90304, 'de', 'Brasilstrom'), (90304, 'fr', 'Courant du Brésil'), (90304, 'ru', 'Бразильское течение'),
  (90305, 'en', 'Benguela Current'), (90305, 'de', 'Benguelastrom'), (90305, 'fr', 'Courant de Benguela'), (90305, 'ru', 'Бенгельское течение'),
  (90306, 'en', 'Kuroshio'), (90306, 'de', 'Kuroshio'), (90306, 'fr', 'Kuroshio'), (90306, 'ru', 'Куросио'),
  (90307, 'en', 'California Current'), (90307, 'de', 'Kalifornienstrom'), (90307, 'fr', 'Courant de Californie'), (90307, 'ru', 'Калифорнийское течение'),
  (90308, 'en', 'Humboldt Current'), (90308, 'de', 'Humboldtstrom'), (90308, 'fr', 'Courant de Humboldt'), (90308, 'ru', 'Перуанское течение'),
  (90309, 'en', 'East Australian Current'), (90309, 'de', 'Ostaustralstrom'), (90309, 'fr', 'Courant est-australien'), (90309, 'ru', 'Восточно-Австралийское течение');

INSERT INTO descriptions (objectID, lang, short, long) SELECT objectID, lang, label, '' FROM objectLabels
  WHERE objectID BETWEEN 90301 AND 90309;

INSERT INTO sceneObjects (id, objectName) VALUES
  (90301, 'HCUR_GulfStream'),
  (90302, 'HCUR_Labrador'),
  (90303, 'HCUR_Canary'),
  (90304, 'HCUR_Brazil'),
  (90305, 'HCUR_Benguela'),
  (90306, 'HCUR_Kuroshio'),
  (90307, 'HCUR_California'),
  (90308, 'HCUR_Humboldt'),
  (90309, 'HCUR_EastAustralian');
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES
  (90301, 90301),
  (90302, 90302),
  (90303, 90303),
  (90304, 90304),
  (90305, 90305),
  (90306, 90306),
  (90307, 90307),
  (90308, 90308),
  (90309, 90309);

-- The lines of the globe grid (type GRIDOBJECT); their pick bands are in
-- the grid's scene file, named after them.
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES
  (90401, 10, 0,   0.0,       0.0, 18550, 0),
  (90402, 10, 0,   0.0,       0.0, 18550, 0),
  (90403, 10, 0,  66.562225,  0.0, 18550, 0),
  (90404, 10, 0, -66.562225,  0.0, 18550, 0),
  (90405, 10, 0,  23.4378,    0.0, 18550, 0),
  (90406, 10, 0, -23.4378,    0.0, 18550, 0),
  (90407, 10, 0,   0.0,     180.0, 18550, 0),
  (90408, 10, 0,   0.0,      90.0, 18550, 0);

INSERT INTO labelProps (objectID, styleKey, captionHidden, captionLeft, alternateFade) VALUES
  (90401, '', 0, 0, 0), (90402, '', 0, 0, 0), (90403, '', 0, 0, 0), (90404, '', 0, 0, 0),
  (90405, '', 0, 0, 0), (90406, '', 0, 0, 0), (90407, '', 0, 0, 0), (90408, '', 0, 0, 0);

INSERT INTO objectLabels (objectID, lang, label) VALUES
  (90401, 'en', 'Prime Meridian'),          (90401, 'de', 'Nullmeridian'),             (90401, 'fr', 'Méridien de Greenwich'), (90401, 'ru', 'Нулевой меридиан'),
  (90402, 'en', 'Equator'),                 (90402, 'de', 'Äquator'),                  (90402, 'fr', 'Équateur'),              (90402, 'ru', 'Экватор'),
  (90403, 'en', 'Arctic Circle'),           (90403, 'de', 'Nördlicher Polarkreis'),    (90403, 'fr', 'Cercle arctique'),       (90403, 'ru', 'Северный полярный круг'),
  (90404, 'en', 'Antarctic Circle'),        (90404, 'de', 'Südlicher Polarkreis'),     (90404, 'fr', 'Cercle antarctique'),    (90404, 'ru', 'Южный полярный круг'),
  (90405, 'en', 'Tropic of Cancer'),        (90405, 'de', 'Wendekreis des Krebses'),   (90405, 'fr', 'Tropique du Cancer'),    (90405, 'ru', 'Северный тропик'),
  (90406, 'en', 'Tropic of Capricorn'),     (90406, 'de', 'Wendekreis des Steinbocks'), (90406, 'fr', 'Tropique du Capricorne'), (90406, 'ru', 'Южный тропик'),
  (90407, 'en', 'International Date Line'), (90407, 'de', 'Datumsgrenze'),             (90407, 'fr', 'Ligne de changement de date'), (90407, 'ru', 'Линия перемены дат'),
  (90408, 'en', 'Terminator'),              (90408, 'de', 'Tag-Nacht-Grenze'),         (90408, 'fr', 'Terminateur'),           (90408, 'ru', 'Терминатор');

INSERT INTO descriptions (objectID, lang, short, long) SELECT objectID, lang, label, '' FROM objectLabels
  WHERE objectID BETWEEN 90401 AND 90408;

INSERT INTO sceneObjects (id, objectName) VALUES
  (90401, 'HG_Prime Meridian'), (90402, 'HG_Equator'), (90403, 'HG_Arctic Circle'), (90404, 'HG_Antarctic Circle'),
  (90405, 'HG_Tropic of Cancer'), (90406, 'HG_Tropic of Capricorn'), (90407, 'HG_IDL'), (90408, 'HG_Terminator');
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES
  (90401, 90401), (90402, 90402), (90403, 90403), (90404, 90404),
  (90405, 90405), (90406, 90406), (90407, 90407), (90408, 90408);

COMMIT;
