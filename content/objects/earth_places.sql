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

COMMIT;
