-- Sample content of the objects database: a handful of real places, with labels
-- and descriptions in English, German, French and Russian. Positions are
-- geographic latitude and longitude in degrees; elevation is the distance from
-- the globe centre in scene units (the globe's radius is 100).
BEGIN;

INSERT INTO objectTypes (id, typeName, image, weight, splineWeight, sizeThreshold, alwaysBig, defaultScale, infoColor) VALUES
  (1, 'CITY',        'city.png',    10, NULL, 1000000, 0, 1.0, 'FFD040'),
  (2, 'COUNTRY',     'country.png', 20, NULL, 500000,  1, 1.0, 'FF8000'),
  (3, 'STATE',       'state.png',   15, NULL, 200000,  0, 1.0, 'C0C0FF'),
  (4, 'ISLAND',      'island.png',   8, NULL, 10000,   0, 1.0, '40C0FF'),
  (5, 'ARCHIPELAGO', 'arch.png',     8, NULL, 10000,   0, 1.0, '40A0E0'),
  (6, 'STAR',        'star.png',     5, NULL, 0,       1, 1.0, 'FFFFFF'),
  (7, 'PLANET',      'planet.png',   5, NULL, 0,       1, 1.0, 'FFE0C0'),
  (8, 'CURRENT',     'current.png',  4, 12,   0,       0, 1.0, '2080FF');

-- Cities: size is the population.
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES
  (101, 1, 2102650,  48.8566,    2.3522, 100, 0),   -- Paris
  (102, 1, 3878100,  52.5200,   13.4050, 100, 0),   -- Berlin
  (103, 1, 13010112, 55.7558,   37.6173, 100, 0),   -- Moscow
  (104, 1, 13960000, 35.6762,  139.6503, 100, 0),   -- Tokyo
  (105, 1, 8804190,  40.7128,  -74.0060, 100, 0),   -- New York
  (106, 1, 5312163, -33.8688,  151.2093, 100, 0),   -- Sydney
  (107, 1, 2170000, -34.6037,  -58.3816, 100, 0),   -- Buenos Aires (city proper)
-- Countries and states: size is the area in km².
  (201, 2, 551695,   46.2276,    2.2137, 100, 0),   -- France
  (202, 2, 357588,   51.1657,   10.4515, 100, 0),   -- Germany
  (203, 2, 17098246, 61.5240,  105.3188, 100, 0),   -- Russia
  (204, 2, 377975,   36.2048,  138.2529, 100, 0),   -- Japan
  (301, 3, 423970,   36.7783, -119.4179, 100, 0),   -- California
  (302, 3, 695662,   31.9686,  -99.9018, 100, 0),   -- Texas
-- Islands and archipelagos: size is the area in km².
  (401, 4, 103000,   64.9631,  -19.0208, 100, 0),   -- Iceland
  (402, 4, 2166086,  71.7069,  -42.6043, 100, 0),   -- Greenland
  (403, 4, 3508,     41.8719,    8.9946, 100, 0),   -- Corsica (central point)
  (501, 5, 28311,    20.7984, -156.3319, 100, 0),   -- Hawaii
  (502, 5, 7496,     38.7223,  -27.2205, 100, 0),   -- Azores
-- Stars and planets have no place on the globe.
  (601, 6, 1.0,     -16.7161,  101.2875,   0, 0),   -- Sirius (declination, right ascension)
  (602, 6, 0.5,      89.2641,   37.9546,   0, 0),   -- Polaris
  (701, 7, 1.0,       0.0,       0.0,      0, 4),   -- Mars (custom property: planet index)
-- Ocean currents: placed along their paths by the scene.
  (801, 8, 1.0,      35.0,     -70.0,    100, 0),   -- Gulf Stream
  (802, 8, 1.0,      33.0,     140.0,    100, 0),   -- Kuroshio
-- A place with coordinates but no elevation: not on the globe.
  (901, 1, 1000,      0.0,       0.0,      0, 0);

INSERT INTO objectLabels (objectID, lang, label) VALUES
  (101, 'en', 'Paris'), (101, 'de', 'Paris'), (101, 'fr', 'Paris'), (101, 'ru', 'Париж'),
  (102, 'en', 'Berlin'), (102, 'de', 'Berlin'), (102, 'fr', 'Berlin'), (102, 'ru', 'Берлин'),
  (103, 'en', 'Moscow'), (103, 'de', 'Moskau'), (103, 'fr', 'Moscou'), (103, 'ru', 'Москва'),
  (104, 'en', 'Tokyo'), (104, 'de', 'Tokio'), (104, 'fr', 'Tokyo'), (104, 'ru', 'Токио'),
  (105, 'en', 'New York'), (105, 'de', 'New York'), (105, 'fr', 'New York'), (105, 'ru', 'Нью-Йорк'),
  (106, 'en', 'Sydney'), (106, 'de', 'Sydney'), (106, 'fr', 'Sydney'), (106, 'ru', 'Сидней'),
  (107, 'en', 'Buenos Aires'), (107, 'de', 'Buenos Aires'), (107, 'fr', 'Buenos Aires'), (107, 'ru', 'Буэнос-Айрес'),
  (201, 'en', 'France'), (201, 'de', 'Frankreich'), (201, 'fr', 'France'), (201, 'ru', 'Франция'),
  (202, 'en', 'Germany'), (202, 'de', 'Deutschland'), (202, 'fr', 'Allemagne'), (202, 'ru', 'Германия'),
  (203, 'en', 'Russia'), (203, 'de', 'Russland'), (203, 'fr', 'Russie'), (203, 'ru', 'Россия'),
  (204, 'en', 'Japan'), (204, 'de', 'Japan'), (204, 'fr', 'Japon'), (204, 'ru', 'Япония'),
  (301, 'en', 'USA|California'), (301, 'de', 'USA|Kalifornien'), (301, 'fr', 'USA|Californie'), (301, 'ru', 'США|Калифорния'),
  (302, 'en', 'USA|Texas'), (302, 'de', 'USA|Texas'), (302, 'fr', 'USA|Texas'), (302, 'ru', 'США|Техас'),
  (401, 'en', 'Iceland'), (401, 'de', 'Island'), (401, 'fr', 'Islande'), (401, 'ru', 'Исландия'),
  (402, 'en', 'Greenland'), (402, 'de', 'Grönland'), (402, 'fr', 'Groenland'), (402, 'ru', 'Гренландия'),
  (403, 'en', 'Corsica'), (403, 'de', 'Korsika'), (403, 'fr', 'Corse'), (403, 'ru', 'Корсика'),
  (501, 'en', 'Hawaii'), (501, 'de', 'Hawaii'), (501, 'fr', 'Hawaï'), (501, 'ru', 'Гавайи'),
  (502, 'en', 'Azores'), (502, 'de', 'Azoren'), (502, 'fr', 'Açores'), (502, 'ru', 'Азорские острова'),
  (601, 'en', 'Sirius'), (601, 'de', 'Sirius'), (601, 'fr', 'Sirius'), (601, 'ru', 'Сириус'),
  (602, 'en', 'Polaris'), (602, 'de', 'Polarstern'), (602, 'fr', 'Étoile polaire'), (602, 'ru', 'Полярная звезда'),
  (701, 'en', 'Mars'), (701, 'de', 'Mars'), (701, 'fr', 'Mars'), (701, 'ru', 'Марс'),
  (801, 'en', 'Gulf Stream'), (801, 'de', 'Golfstrom'), (801, 'fr', 'Gulf Stream'), (801, 'ru', 'Гольфстрим'),
  (802, 'en', 'Kuroshio'), (802, 'de', 'Kuroshio'), (802, 'fr', 'Kuroshio'), (802, 'ru', 'Куросио'),
  (901, 'en', 'Null Island'), (901, 'de', 'Null Island'), (901, 'fr', 'Null Island'), (901, 'ru', 'Нулевой остров');

INSERT INTO labelProps (objectID, styleKey, captionHidden, captionLeft, alternateFade) VALUES
  (101, 'capital', 0, 0, 0), (102, 'capital', 0, 1, 0), (103, 'capital', 0, 0, 0), (104, 'capital', 0, 0, 0),
  (105, '', 0, 1, 0), (106, '', 0, 0, 0), (107, 'capital', 0, 0, 0),
  (201, '', 0, 0, 1), (202, '', 0, 0, 1), (203, '', 0, 0, 1), (204, '', 0, 0, 1),
  (301, '', 0, 0, 1), (302, '', 0, 0, 1),
  (401, '', 0, 0, 0), (402, '', 0, 0, 0), (403, '', 1, 0, 0), (501, '', 0, 0, 0), (502, '', 0, 0, 0),
  (601, 'star', 0, 0, 0), (602, 'star', 0, 0, 0), (701, 'planet', 0, 0, 0),
  (801, 'current', 0, 0, 0), (802, 'current', 0, 0, 0), (901, '', 0, 0, 0);

INSERT INTO descriptions (objectID, lang, short, long) VALUES
  (101, 'en', 'Capital of France', 'Paris, on the Seine, is the capital and largest city of France.'),
  (101, 'de', 'Hauptstadt Frankreichs', 'Paris an der Seine ist die Hauptstadt und größte Stadt Frankreichs.'),
  (101, 'fr', 'Capitale de la France', 'Paris, sur la Seine, est la capitale et la plus grande ville de France.'),
  (101, 'ru', 'Столица Франции', 'Париж на Сене — столица и крупнейший город Франции.'),
  (102, 'en', 'Capital of Germany', 'Berlin, on the Spree, is the capital and largest city of Germany.'),
  (102, 'de', 'Hauptstadt Deutschlands', 'Berlin an der Spree ist die Hauptstadt und größte Stadt Deutschlands.'),
  (102, 'fr', 'Capitale de l''Allemagne', 'Berlin, sur la Spree, est la capitale et la plus grande ville d''Allemagne.'),
  (102, 'ru', 'Столица Германии', 'Берлин на Шпрее — столица и крупнейший город Германии.'),
  (103, 'en', 'Capital of Russia', 'Moscow, on the Moskva River, is the capital and largest city of Russia.'),
  (103, 'de', 'Hauptstadt Russlands', 'Moskau an der Moskwa ist die Hauptstadt und größte Stadt Russlands.'),
  (103, 'fr', 'Capitale de la Russie', 'Moscou, sur la Moskova, est la capitale et la plus grande ville de Russie.'),
  (103, 'ru', 'Столица России', 'Москва на Москве-реке — столица и крупнейший город России.'),
  (201, 'en', 'Country in Western Europe', 'France reaches from the English Channel to the Mediterranean Sea; its capital is Paris.'),
  (201, 'de', 'Staat in Westeuropa', 'Frankreich reicht vom Ärmelkanal bis zum Mittelmeer; seine Hauptstadt ist Paris.'),
  (201, 'fr', 'Pays d''Europe de l''Ouest', 'La France s''étend de la Manche à la Méditerranée ; sa capitale est Paris.'),
  (201, 'ru', 'Государство в Западной Европе', 'Франция простирается от Ла-Манша до Средиземного моря; её столица — Париж.'),
  (202, 'en', 'Country in Central Europe', 'Germany reaches from the North Sea and the Baltic Sea to the Alps; its capital is Berlin.'),
  (202, 'de', 'Staat in Mitteleuropa', 'Deutschland reicht von Nord- und Ostsee bis zu den Alpen; seine Hauptstadt ist Berlin.'),
  (202, 'fr', 'Pays d''Europe centrale', 'L''Allemagne s''étend de la mer du Nord et de la Baltique aux Alpes ; sa capitale est Berlin.'),
  (202, 'ru', 'Государство в Центральной Европе', 'Германия простирается от Северного и Балтийского морей до Альп; её столица — Берлин.'),
  (301, 'en', 'State of the USA', 'California is the most populous state of the United States.'),
  (301, 'de', 'Bundesstaat der USA', 'Kalifornien ist der bevölkerungsreichste Bundesstaat der Vereinigten Staaten.'),
  (301, 'fr', 'État des États-Unis', 'La Californie est l''État le plus peuplé des États-Unis.'),
  (301, 'ru', 'Штат США', 'Калифорния — самый населённый штат США.'),
  (401, 'en', 'Island in the North Atlantic', 'Iceland is a volcanic island between the North Atlantic and the Arctic Ocean.'),
  (401, 'de', 'Insel im Nordatlantik', 'Island ist eine Vulkaninsel zwischen Nordatlantik und Nordpolarmeer.'),
  (401, 'fr', 'Île de l''Atlantique Nord', 'L''Islande est une île volcanique entre l''Atlantique Nord et l''océan Arctique.'),
  (401, 'ru', 'Остров в Северной Атлантике', 'Исландия — вулканический остров между Северной Атлантикой и Северным Ледовитым океаном.'),
  (601, 'en', 'Brightest star of the night sky', 'Sirius, in Canis Major, is the brightest star of the night sky.'),
  (601, 'de', 'Hellster Stern des Nachthimmels', 'Sirius im Großen Hund ist der hellste Stern des Nachthimmels.'),
  (601, 'fr', 'Étoile la plus brillante du ciel nocturne', 'Sirius, dans le Grand Chien, est l''étoile la plus brillante du ciel nocturne.'),
  (601, 'ru', 'Самая яркая звезда ночного неба', 'Сириус в созвездии Большого Пса — самая яркая звезда ночного неба.');

INSERT INTO sceneObjects (id, objectName) VALUES
  (1, 'HS_France'), (2, 'HS_Germany'), (3, 'HCUR_GulfStream'), (4, 'HCUR_Kuroshio');
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES
  (201, 1), (202, 2), (801, 3), (802, 4);

-- GeoNames location identifiers for the weather feed.
INSERT INTO weatherIDs (objectID, geoNamesID) VALUES
  (101, 2988507), (102, 2950159), (103, 524901), (104, 1850147), (105, 5128581), (106, 2147714);

INSERT INTO modes (id, name) VALUES (1, 'Earth'), (2, 'Sky');
INSERT INTO maps (id, name) VALUES (1, 'Geographical'), (2, 'Political'), (3, 'Vegetation'), (4, 'Languages');

INSERT INTO allowedTypesForMap (typeID, mapID) VALUES
  (1, 0), (2, 2), (3, 2), (4, 1), (4, 3), (5, 1), (5, 3), (8, 0), (6, 0), (7, 0);
INSERT INTO allowedTypesForMode (typeID, modeID) VALUES
  (1, 1), (2, 1), (3, 1), (4, 1), (5, 1), (8, 1), (6, 2), (7, 2);

INSERT INTO splineObjectGroups (name, prefix, sss, typeID, italic, createHelpers) VALUES
  ('Currents', 'HCUR_', 'currents', 8, 1, 0);
INSERT INTO splineObjects (splineObjectName, objectID) VALUES
  ('HCUR_GulfStream_Path', 801);

COMMIT;
