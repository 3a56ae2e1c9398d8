/*
 * Seeds an empty auction database with a self-consistent demo: reference tables, six weeks of sale
 * days from the seed day, accounts with hashed passwords, lots with bids and transactions,
 * waybills, hall stock and about six weeks of sales history. The static tables at the top describe
 * the data. The Seeder turns them into rows through one INSERT helper and builds lookup maps
 * (cultivar and size ids, lot ids, sale days) that later steps read, so its steps only work in
 * run()'s order. seedInto wraps a run in one transaction under a schema lock and refuses any table
 * that already holds rows.
 */
#include "auction/demoseed.h"

#include "auction/database.h"
#include "auction/passwordhash.h"
#include "kit/error.h"

#include <QFile>
#include <QHash>
#include <QSqlQuery>
#include <QUuid>

#include <vector>

namespace auction {

namespace {

using Row = QList<QPair<QString, QVariant>>;

// ---------------------------------------------------------------------------------------------------------------
// Reference data

struct Crop {
    // Both the crop's id and its position plus one in kCrops. lotDescription reads kCrops[crop -
    // 1], so entries must stay sorted by udb, starting at 1 and without gaps.
    int udb;
    const char *name;
};

// Walked in order by seedCrops into tblSex, with udb also copied to sexid and sexBackOffice. Every
// crop number used by groups(), cropSizes(), cropBasePrice and lots() is one of these udb values.
const Crop kCrops[] = {
    {1, "Tulp"}, {2, "Narcis"},  {3, "Hyacint"},  {4, "Krokus"},       {5, "Lelie"},    {6, "Allium"},
    {7, "Iris"}, {8, "Muscari"}, {9, "Gladiool"}, {10, "Fritillaria"}, {11, "Anemoon"}, {12, "Dahlia"},
};

// A group of one crop. udb is written as dvsid and dvsudb, crop links it to a kCrops udb through
// dvsSexUdb, and its cultivars become tblCultivars rows that point back to both.
struct Group {
    int udb;
    int crop;
    const char *name;
    // Names need only be unique within a crop. seedCrops throws on a repeated crop|name key, while
    // one name listed under different crops, such as a name found under crops 3, 6 and 7, becomes
    // a separate cultivar for each.
    std::vector<const char *> cultivars;
};

// Groups per crop with real cultivar names of each.
const std::vector<Group> &groups()
{
    // Built on first call and kept for the program's life. seedCrops walks it in this exact order
    // and numbers cultivars 1, 2, 3 and so on across all groups. Inserting or moving any entry
    // therefore shifts the cltid and cltudb of every cultivar after it.
    static const std::vector<Group> list = {
        {101,
         1,
         "Enkel vroeg",
         {"Apricot Beauty", "Candy Prince", "Christmas Dream", "Christmas Marvel", "Flair", "Generaal de Wet",
          "Purple Prince", "Merry Christmas", "Diana"}},
        {102,
         1,
         "Dubbel vroeg",
         {"Abba", "Monte Carlo", "Monsella", "Peach Blossom", "Verona", "Foxtrot", "Willemsoord",
          "Queen of Marvel", "Monte Orange", "Double Price"}},
        {103,
         1,
         "Triumph",
         {"Barcelona",       "Strong Gold",      "Strong Love",   "Negrita",          "Leen van der Mark",
          "Prinses Irene",   "Couleur Cardinal", "Gavota",        "Jan Reus",         "Don Quichotte",
          "Dynasty",         "Ile de France",    "Kung Fu",       "Rosalie",          "Purple Flag",
          "Arabian Mystery", "Synaeda King",     "Columbus",      "Brown Sugar",      "Shirley",
          "Ronaldo",         "Calgary",          "Denmark",       "Yokohama",         "Attila",
          "Prominence",      "Passionale",       "Abu Hassan",    "Happy Generation", "White Dream",
          "Annie Schilder",  "Bastogne",         "Judith Leyster"}},
        {104,
         1,
         "Darwin hybride",
         {"Apeldoorn",
          "Golden Apeldoorn",
          "Apeldoorn's Elite",
          "Pink Impression",
          "Red Impression",
          "Design Impression",
          "Salmon Impression",
          "Daydream",
          "Oxford",
          "Parade",
          "Ad Rem",
          "World's Favourite",
          "Hakuun",
          "Ollioules",
          "Banja Luka",
          "Big Chief",
          "Van Eijk",
          "Ivory Floradale",
          "American Dream",
          "Beauty of Apeldoorn",
          "Burning Heart",
          "Lalibela",
          "Oxford's Elite",
          "Golden Parade",
          "Red Matador"}},
        {105,
         1,
         "Enkel laat",
         {"Queen of Night", "Maureen", "Menton", "Dordogne", "Avignon", "Renown", "Temple of Beauty",
          "Sorbet", "Mrs John T. Scheepers", "Big Smile", "Dreamland", "Kingsblood", "Perestroyka",
          "Pink Diamond", "Blushing Lady", "Clearwater"}},
        {106,
         1,
         "Leliebloemig",
         {"Ballerina",    "Marilyn",  "Aladdin",      "West Point", "White Triumphator",
          "Elegant Lady", "Burgundy", "Claudia",      "Sapporo",    "Moonshine",
          "Red Shine",    "Mariette", "China Pink",   "Ballade",    "Pretty Woman",
          "Maytime",      "Merlot",   "Purple Dream", "Yonina",     "Tres Chic"}},
        {107,
         1,
         "Gefranjerd",
         {"Fancy Frills", "Curly Sue", "Blue Heron", "Cummins", "Hamilton", "Huis ten Bosch", "Maja",
          "Davenport", "Fringed Elegance", "Burgundy Lace", "Lambada", "Swan Wings", "Crystal Beauty",
          "Canasta", "Honeymoon", "Red Hat", "Mascotte"}},
        {108,
         1,
         "Viridiflora",
         {"Spring Green", "Groenland", "Artist", "Esperanto", "China Town", "Florosa", "Golden Artist",
          "Nightrider", "Doll's Minuet", "Formosa", "Virichic"}},
        {109,
         1,
         "Parkiet",
         {"Black Parrot", "Apricot Parrot", "Flaming Parrot", "Estella Rijnveld", "Rococo", "Texas Flame",
          "Blue Parrot", "Green Wave", "Orange Favourite", "Salmon Parrot", "Weber's Parrot",
          "Professor Röntgen", "Libretto Parrot", "Irene Parrot"}},
        {110, 1, "Dubbel laat", {"Angelique",       "Upstar",           "Mount Tacoma", "Black Hero",
                                 "Uncle Tom",       "Carnaval de Nice", "Blue Diamond", "Lilac Perfection",
                                 "La Belle Epoque", "Orange Princess",  "Finola",       "Yellow Pomponette",
                                 "Sun Lover",       "Miranda",          "Dance Line",   "Creme Upstar",
                                 "Red Princess",    "Gerbrand Kieft",   "Wirosa",       "Maywonder"}},
        {111,
         1,
         "Kaufmanniana",
         {"Johann Strauss", "Heart's Delight", "Shakespeare", "Stresa", "Ancilla", "Giuseppe Verdi",
          "Showwinner", "Scarlet Baby", "Early Harvest", "Corona", "Ice Stick", "Love Song", "Vivaldi"}},
        {112,
         1,
         "Fosteriana",
         {"Orange Emperor", "Red Emperor", "White Emperor", "Purissima", "Yellow Purissima",
          "Flaming Purissima", "Sweetheart", "Candela", "Exotic Emperor", "Pink Emperor", "Princeps", "Juan",
          "Madame Lefeber"}},
        {113,
         1,
         "Greigii",
         {"Red Riding Hood", "Toronto", "Pinocchio", "Cape Cod", "Plaisir", "Oratorio", "Czaar Peter",
          "Quebec", "Calypso", "Fur Elise", "Mary Ann", "Sweet Lady", "Orange Toronto"}},
        {114,
         1,
         "Botanisch",
         {"Little Beauty", "Little Princess", "Tarda", "Turkestanica", "Praestans Fusilier",
          "Peppermint Stick", "Lady Jane", "Red Hunter", "Bakeri Lilac Wonder", "Linifolia", "Saxatilis",
          "Sylvestris", "Humilis Persian Pearl", "Clusiana Cynthia", "Batalinii Bright Gem", "Polychroma",
          "Urumiensis", "Praestans Unicum", "Orphanidea Whittallii"}},

        {201,
         2,
         "Trompet",
         {"Dutch Master", "Mount Hood", "King Alfred", "Golden Harvest", "Las Vegas", "Marieke",
          "Spellbinder", "Arctic Gold", "Rijnveld's Early Sensation", "Goblet", "Exception", "Standard Value",
          "Bravoure", "Topolino", "W.P. Milner"}},
        {202,
         2,
         "Grootkronig",
         {"Carlton", "Ice Follies", "Salomé", "Pink Charm", "Professor Einstein", "Flower Record", "Fortune",
          "Accent", "Red Devon", "Delibes", "Mrs R.O. Backhouse", "Passionale", "Sempre Avanti", "Stainless",
          "Juanita", "Yellow Sun", "Scarlet O'Hara", "Gigantic Star", "Chromacolor"}},
        {203,
         2,
         "Kleinkronig",
         {"Barrett Browning", "Birma", "Verger", "Audubon", "Merlin", "Sabine Hay", "Altruist"}},
        {204,
         2,
         "Dubbel",
         {"Tahiti",
          "Replete",
          "Bridal Crown",
          "Cheerfulness",
          "Yellow Cheerfulness",
          "Rip van Winkle",
          "Ice King",
          "Sir Winston Churchill",
          "Texas",
          "Acropolis",
          "White Lion",
          "Obdam",
          "Double Campernelle",
          "Tête Boucle",
          "Delnashaugh",
          "Golden Ducat",
          "Petit Four",
          "Dick Wilden",
          "Erlicheer",
          "Flower Drift",
          "Rose of May",
          "Apricot Whirl",
          "Manly",
          "Irene Copeland"}},
        {205,
         2,
         "Triandrus",
         {"Thalia", "Hawera", "Ice Wings", "Tresamble", "Stint", "Katie Heath", "Lemon Drops", "Petrel",
          "Harmony Bells", "Liberty Bells"}},
        {206,
         2,
         "Cyclamineus",
         {"February Gold", "Jetfire", "Jack Snipe", "Tête-à-Tête", "Peeping Tom", "Jenny", "Rapture", "Beryl",
          "Dove Wings", "Foundling", "February Silver", "Itzim", "Wisley", "Jumblie", "Little Witch"}},
        {207,
         2,
         "Jonquilla",
         {"Pipit", "Quail", "Suzy", "Sweetness", "Baby Moon", "Trevithian", "Sailboat", "Pueblo", "Bell Song",
          "Hillstar", "Stratosphere", "Kedron", "Golden Echo", "Lintie", "Curlew", "Intrigue"}},
        {208,
         2,
         "Tazetta",
         {"Geranium", "Minnow", "Avalanche", "Cragford", "Silver Chimes", "Martinette", "Canaliculatus",
          "Falconet", "Paperwhite Ziva", "Scarlet Gem", "Grand Soleil d'Or", "Highfield Beauty",
          "Laurens Koster", "Elvira"}},
        {209, 2, "Poeticus", {"Actaea", "Pheasant's Eye", "Recurvus", "Cantabile", "Felindre", "Milan"}},
        {210,
         2,
         "Split-corona",
         {"Tricollet", "Orangery", "Cassata", "Palmares", "Mondragon", "Lemon Beauty", "Printal", "Sovereign",
          "Papillon Blanc", "Love Call"}},
        {211,
         2,
         "Botanisch",
         {"Bulbocodium", "Obvallaris", "Pseudonarcissus", "Jonquilla Simplex", "Cyclamineus"}},

        {301, 3, "Enkel", {"Delft Blue",  "Pink Pearl",      "Jan Bos",           "Carnegie",
                           "Blue Jacket", "City of Haarlem", "Gipsy Queen",       "Woodstock",
                           "Anna Marie",  "Blue Pearl",      "Fondant",           "Aiolos",
                           "White Pearl", "Blue Star",       "Purple Sensation",  "Peter Stuyvesant",
                           "Miss Saigon", "Atlantic",        "Splendid Cornelia", "Lady Derby",
                           "Amsterdam",   "Blue Giant",      "China Pink",        "Top White",
                           "Yellowstone", "Annabelle",       "Gipsy Princess",    "Sky Jacket",
                           "Aqua",        "Ostara"}},
        {302,
         3,
         "Dubbel",
         {"Hollyhock", "Chestnut Flower", "Crystal Palace", "General Köhler", "Madame Sophie", "Royal Navy"}},
        {303, 3, "Multiflora", {"Blue Festival", "Pink Festival", "White Festival"}},

        {401,
         4,
         "Grootbloemig",
         {"Flower Record", "Jeanne d'Arc", "Pickwick", "Remembrance", "Grand Maître", "Yellow Mammoth",
          "Golden Yellow", "King of the Striped", "Vanguard", "Queen of the Blues", "Purpureus Grandiflorus",
          "Striped Beauty"}},
        {402, 4, "Botanisch", {"Ruby Giant",     "Barr's Purple",    "Tricolor",          "Cream Beauty",
                               "Blue Pearl",     "Ard Schenk",       "Advance",           "Romance",
                               "Prins Claus",    "Snow Bunting",     "Gipsy Girl",        "Fuscotinctus",
                               "Orange Monarch", "Ladykiller",       "Zwanenburg Bronze", "Goldilocks",
                               "Dorothy",        "Whitewell Purple", "Firefly",           "Lilac Beauty",
                               "Spring Beauty",  "Herald",           "Saturnus",          "Eye Catcher",
                               "Tommasinianus"}},
        {403,
         4,
         "Herfstbloeiend",
         {"Sativus", "Speciosus", "Speciosus Conqueror", "Kotschyanus", "Pulchellus", "Ochroleucus"}},

        {501, 5, "Oriental", {"Stargazer",      "Casa Blanca", "Siberia",   "Sorbonne",     "Le Rêve",
                              "Tiber",          "Acapulco",    "Mona Lisa", "Star Fighter", "Salmon Star",
                              "Muscadet",       "Tom Pouce",   "Dizzy",     "Bernini",      "Marco Polo",
                              "Josephine",      "Rialto",      "Santander", "Time Out",     "Tarrango",
                              "Crystal Blanca", "Garden Party"}},
        {502, 5, "Aziatisch", {"Tiny Padhye",      "Lollypop",      "Navona",      "Tresor",
                               "Pollyanna",        "Black Out",     "Landini",     "Red Twin",
                               "Elodie",           "Aphrodite",     "Vermeer",     "Orange Pixie",
                               "Yellow Pixie",     "Netty's Pride", "Nove Cento",  "Apricot Fudge",
                               "Tiny Bee",         "Matrix",        "Monte Negro", "Orange Ton",
                               "Connecticut King", "Enchantment",   "Sunray",      "Red Alert"}},
        {503,
         5,
         "LA-hybride",
         {"Royal Sunset", "Brunello", "Fangio", "Menorca", "Cancun", "Ercolano", "Indian Summerset", "Pavia",
          "Courier", "Original Love", "Samur", "Brindisi", "Bright Diamond"}},
        {504,
         5,
         "OT-hybride",
         {"Conca d'Or", "Robina", "Yelloween", "Zambesi", "Anastasia", "Scheherazade", "Lady Alice",
          "Manissa", "Pretty Woman", "Leslie Woodriff", "Montezuma", "Silk Road", "Table Dance", "Nymph",
          "Altari", "Holland Beauty", "Empire State", "Boogie Woogie", "Miss Feya"}},
        {505, 5, "Longiflorum", {"White Heaven", "Nellie White", "White Elegance", "Triumphator"}},
        {506,
         5,
         "Trompet",
         {"African Queen", "Regale", "Pink Perfection", "Golden Splendour", "Royal Gold", "Black Dragon",
          "Copper King"}},

        {601, 6, "Grootbloemig", {"Purple Sensation", "Globemaster",    "Gladiator",      "Mount Everest",
                                  "Ambassador",       "His Excellency", "Giganteum",      "Christophii",
                                  "Schubertii",       "Mont Blanc",     "Pinball Wizard", "Firmament",
                                  "Purple Rain",      "Silver Spring",  "Summer Drummer", "Miami",
                                  "Violet Beauty",    "Red Mohican",    "Beau Regard",    "Lucy Ball",
                                  "Spider",           "Globus",         "Early Emperor",  "Nigrum"}},
        {602,
         6,
         "Botanisch",
         {"Moly", "Sphaerocephalon", "Karataviense", "Ivory Queen", "Cowanii", "Graceful Beauty",
          "Atropurpureum", "Azureum", "Roseum", "Neapolitanum", "Forelock", "Oreophilum", "Unifolium",
          "Cernuum", "Flavum", "Moly Jeannine", "Bulgaricum", "Multibulbosum"}},

        {701,
         7,
         "Hollandica",
         {"Blue Magic", "Professor Blaauw", "Telstar", "Apollo", "Eye of the Tiger", "Golden Harvest",
          "Red Ember", "Silvery Beauty", "White Excelsior", "Symphony", "Discovery", "Blue Diamond",
          "Sapphire Beauty", "Mystic Beauty", "Purple Sensation", "Oriental Beauty", "Royal Yellow",
          "Lion King"}},
        {702,
         7,
         "Reticulata",
         {"Harmony", "J.S. Dijt", "Pauline", "Katharine Hodgkin", "George", "Alida", "Cantab", "Gordon",
          "Clairette", "Natascha", "Spot On", "Purple Hill", "Danfordiae", "Pixie", "Fabiola", "Springtime",
          "Blue Note"}},

        {801, 8, "Muscari", {"Blue Spike",      "Armeniacum",     "Valerie Finnis",   "Pink Sunrise",
                             "Ocean Magic",     "White Magic",    "Big Smile",        "Latifolium",
                             "Mount Hood",      "Siberian Tiger", "Golden Fragrance", "Fantasy Creation",
                             "Blue Magic",      "Aucheri",        "Botryoides Album", "Comosum Plumosum",
                             "Azureum",         "Peppermint",     "Dark Eyes",        "Touch of Snow",
                             "Christmas Pearl", "Superstar"}},

        {901,
         9,
         "Grootbloemig",
         {"Priscilla",
          "Nova Lux",
          "Plumtart",
          "Green Star",
          "White Prosperity",
          "Black Star",
          "Traderhorn",
          "Peter Pears",
          "Jessica",
          "Oscar",
          "Purple Flora",
          "Friendship",
          "Princess Margaret Rose",
          "Violetta",
          "Blue Frost",
          "Costa",
          "Essential",
          "Fidelio",
          "Spic and Span",
          "Advances Red",
          "Amsterdam",
          "Jester",
          "Rose Supreme",
          "Vera Lynn",
          "Hunting Song"}},
        {902,
         9,
         "Nanus",
         {"Nymph", "Charming Beauty", "Impressive", "Prins Claus", "Amanda Mahy", "Halley", "Tristis",
          "Byzantinus"}},

        {1001,
         10,
         "Imperialis",
         {"Rubra", "Lutea", "Aurora", "Rubra Maxima", "Garland Star", "Early Magic", "Striped Beauty",
          "Orange Beauty", "William Rex", "Sunset", "Premier", "Maxima Lutea"}},
        {1002,
         10,
         "Botanisch",
         {"Meleagris", "Meleagris Alba", "Persica", "Persica Ivory Bells", "Uva Vulpis", "Michailovskyi",
          "Raddeana", "Acmopetala", "Pallidiflora", "Assyriaca", "Pontica", "Elwesii"}},

        {1101,
         11,
         "Coronaria",
         {"De Caen", "Mr. Fokker", "Sylphide", "Hollandia", "The Bride", "Lord Lieutenant", "The Governor",
          "Mount Everest", "Admiral", "St. Brigid", "Bordeaux"}},
        {1102, 11, "Blanda", {"Blue Shades", "White Splendour", "Charmer", "Pink Star", "Radar"}},

        {1201,
         12,
         "Decoratief",
         {"Café au Lait",
          "Karma Choc",
          "Kelvin Floodlight",
          "Thomas Edison",
          "Labyrinth",
          "Arabian Night",
          "Duet",
          "Otto's Thrill",
          "Penhill Watermelon",
          "Vancouver",
          "Sweet Nathalie",
          "Gitts Perfection",
          "Seattle",
          "Lavender Perfection",
          "Taratahi Ruby",
          "Blue Boy",
          "Belle of Barmera",
          "Hamari Gold",
          "Rebecca's World",
          "Contraste"}},
        {1202,
         12,
         "Cactus",
         {"Purple Gem", "Ambition", "Playa Blanca", "Show'n Tell", "Nuit d'Eté", "Hillcrest Royal",
          "Black Wizard", "Alfred Grille", "Preference", "Park Princess", "Tahiti Sunrise", "Pink Jupiter",
          "Hollyhill Black Beauty", "Doris Day", "Kennemerland"}},
        {1203,
         12,
         "Pompon",
         {"Franz Kafka", "Small World", "Little William", "Moor Place", "Burlesca", "Ivanetti", "Noreen",
          "Rocco", "Hapet Champagne"}},
        {1204,
         12,
         "Bal",
         {"Jowey Winnie", "Wizard of Oz", "Cornel", "Jomanda", "Sylvia", "Boom Boom Yellow", "Nicholas",
          "Crichton Honey", "Marble Ball", "Ken's Coral", "Jowey Mirella"}},
        {1205,
         12,
         "Enkelbloemig",
         {"Bishop of Llandaff", "Bishop of Auckland", "Bishop of Canterbury", "Bishop of York",
          "Happy Single Kiss", "Mystic Illusion", "Twyning's After Eight", "Moonfire", "Sunshine",
          "Bee Happy", "Waltzing Mathilda"}},
    };
    return list;
}

// Sizes graded per crop (circumference in cm; dahlias by class).
struct CropSizes {
    int crop;
    // Listed smallest first. The position in this list becomes vszorder (1-based) and the number
    // of 20% steps above the crop's base price in tblMinimumPrices, so reordering changes both.
    std::vector<const char *> sizes;
};

const std::vector<CropSizes> &cropSizes()
{
    // Size descriptions are shared across crops: 5/6 occurs for crops 1, 4, 7 and 10 but gets one
    // tblSize row, reused by each crop's tblValidSizes and tblMinimumPrices rows.
    static const std::vector<CropSizes> list = {
        {1, {"5/6", "6/7", "7/8", "8/9", "9/10", "10/11", "11/12", "12/+"}},
        {2, {"8/10", "10/12", "12/14", "14/16", "16/+", "DN I", "DN II", "DN III"}},
        {3, {"12/14", "14/15", "15/16", "16/17", "17/18", "18/19", "19/+"}},
        {4, {"5/6", "6/7", "7/8", "8/9", "9/10", "10/+"}},
        {5, {"10/12", "12/14", "14/16", "16/18", "18/20", "20/22", "22/24", "24/+"}},
        {6, {"4/5", "5/+", "10/12", "12/14", "14/16", "16/18", "18/20", "20/22", "22/24", "24/+"}},
        {7, {"5/6", "6/7", "7/8", "8/9", "9/10", "10/+"}},
        {8, {"6/7", "7/8", "8/9", "9/10", "10/+"}},
        {9, {"6/8", "8/10", "10/12", "12/14", "14/+"}},
        {10, {"5/6", "6/7", "7/8", "8/9", "16/18", "18/20", "20/22", "22/24", "24/+"}},
        {11, {"3/4", "4/5", "5/6", "6/+"}},
        {12, {"I", "II", "III"}},
    };
    return list;
}

// Minimum price per 1000 for the smallest size of a crop; each larger size adds a fifth.
double cropBasePrice(int crop)
{
    // Only crops 1 to 11 have their own case; crop 12 and any other number fall to the default of
    // 250. seedSalesHistory also takes this as the base price of an auction kind whose own price
    // is 0. For tulips, seedSizes turns 38.0 into 38.0, 45.5, 53.0 and so on, up to 91.0 for the
    // eighth size.
    switch (crop) {
    case 1:
        return 38.0;
    case 2:
        return 30.0;
    case 3:
        return 120.0;
    case 4:
        return 9.0;
    case 5:
        return 110.0;
    case 6:
        return 45.0;
    case 7:
        return 12.0;
    case 8:
        return 8.0;
    case 9:
        return 25.0;
    case 10:
        return 60.0;
    case 11:
        return 10.0;
    default:
        return 250.0;
    }
}

struct Condition {
    // Classes (1 to 6) and qualities (10 to 42) are both written as cndid of tblConditions and are
    // told apart there only by cndConditionActive and cndQualityActive. An id used in both arrays
    // would give two rows with the same cndid.
    int id;
    const char *description;
    // Written as cndAdditionalDescription next to the short description.
    const char *additional;
};

// Classes (KLASSE of a lot).
const Condition kClasses[] = {
    {1, "KLASSE I", "I - EERSTE KLASSE"}, {2, "KLASSE II", "II - TWEEDE KLASSE"},
    {3, "EXTRA", "EX - EXTRA KWALITEIT"}, {4, "PLANTGOED", "PG - PLANTGOED"},
    {5, "BROEIGOED", "BR - BROEIGOED"},   {6, "UITVAL", "UV - UITVAL / INDUSTRIE"},
};

// Quality conditions (the codes in splquality), ids 10 to 42.
const Condition kQualities[] = {
    {10, "ONTSMET", "Ontsmet na het rooien"},
    {11, "NIET ONTSMET", "Niet ontsmet"},
    {12, "GEPELD", "Bollen gepeld afgeleverd"},
    {13, "ONGEPELD", "Bollen met huid afgeleverd"},
    {14, "GEWASSEN", "Gewassen en gedroogd"},
    {15, "GEKOELD 5 GRADEN", "Gekoeld bij 5 graden Celsius"},
    {16, "GEKOELD 9 GRADEN", "Gekoeld bij 9 graden Celsius"},
    {17, "GEPREPAREERD", "Geprepareerd voor vroege bloei"},
    {18, "ONGEKOELD", "Niet gekoeld"},
    {19, "NAGEDROOGD", "Nagedroogd in de bewaring"},
    {20, "BIOLOGISCH (SKAL)", "Biologisch geteeld, SKAL gecertificeerd"},
    {21, "BKD GECERTIFICEERD", "Partij gekeurd door de BKD"},
    {22, "EXPORTKEURING", "Exportkeuring uitgevoerd"},
    {23, "FYTOSANITAIR GOEDGEKEURD", "Fytosanitair certificaat aanwezig"},
    {24, "VIRUSVRIJ GETEST", "Virusvrij getest"},
    {25, "ELISA GETEST", "Steekproef ELISA getest"},
    {26, "VRIJ VAN ZUUR", "Geen zuur aangetroffen"},
    {27, "LICHT ZUUR", "Licht zuur aanwezig"},
    {28, "LICHT BESCHADIGD", "Enkele bollen licht beschadigd"},
    {29, "MECHANISCHE SCHADE", "Mechanische schade van het rooien"},
    {30, "HUIDVLEKKEN", "Vlekken op de huid"},
    {31, "WORTELBEGIN", "Wortelbegin zichtbaar"},
    {32, "SPRUITBEGIN", "Spruit zichtbaar"},
    {33, "DROOG BEWAARD", "Droog bewaard, goed geventileerd"},
    {34, "GOEDE NEUS", "Stevige neus"},
    {35, "DUBBELNEUS", "Overwegend dubbelneus"},
    {36, "ENKELNEUS", "Overwegend enkelneus"},
    {37, "MOERTJES AANWEZIG", "Moerbollen aanwezig"},
    {38, "MOERTJES VERWIJDERD", "Moerbollen verwijderd"},
    {39, "GEMENGDE PARTIJ", "Partij met meerdere cultivars"},
    {40, "RASZUIVER", "Raszuiver bevonden"},
    {41, "GROTE SPREIDING IN MAAT", "Grote spreiding binnen de maat"},
    {42, "HERKEURD", "Partij opnieuw gekeurd"},
};

struct Basket {
    const char *name;
    // Quality ids from kQualities. Each basket numbers its own entries 1, 2 and so on as bskorder,
    // in the order listed here.
    std::vector<int> conditions;
};

const std::vector<Basket> &baskets()
{
    static const std::vector<Basket> list = {
        {"BEHANDELING", {10, 11, 12, 13, 14, 19}},     {"KOELING", {15, 16, 17, 18, 33}},
        {"KEURING", {20, 21, 22, 23, 24, 25, 40, 42}}, {"GEZONDHEID", {26, 27, 28, 29, 30}},
        {"ONTWIKKELING", {31, 32, 34, 35, 36}},        {"SAMENSTELLING", {37, 38, 39, 41}},
    };
    return list;
}

// Shared shape of units and packaging. id is written as the table id and also as its udb and
// back-office copies.
struct Named {
    int id;
    const char *description;
    const char *shortName;
};

// Unit ids start at 0. sentLot, seedLots and seedSupplyRequests always store the unit as the text
// "0", the first of these.
const Named kUnits[] = {
    {0, "STUKS", "ST"},
    {1, "PER 1000", "1000"},
    {2, "KILOGRAM", "KG"},
    {3, "PER BOS", "BOS"},
};

// Packaging; 9995 and above: sold per bulb.
const Named kEmballage[] = {
    {1, "KIST HOUT", "KIST"},
    {2, "KRAT PLASTIC", "KRAT"},
    {3, "BAKKIST", "BKIST"},
    {4, "FUST 1/1", "F1/1"},
    {5, "FUST 1/2", "F1/2"},
    {6, "KARTON DOOS", "DOOS"},
    {7, "NET 25 KG", "NET"},
    {8, "PALLETKIST", "PKIST"},
    {9, "ZAK 10 KG", "ZAK"},
    {10, "BEURSKIST", "BEURS"},
    {9995, "PER BOL", "BOL"},
    {9996, "PER BOL IN KRAT", "BOLKR"},
    {9997, "PER BOL IN KIST", "BOLKI"},
    {9998, "PER BOL IN NET", "BOLNT"},
};

// code is stored as text in both ctyid and ctyudb, so countries are keyed by their two-letter code
// rather than by a number.
struct Country {
    const char *code;
    const char *name;
};

const Country kCountries[] = {
    {"NL", "Nederland"},  {"BE", "België"},           {"DE", "Duitsland"},
    {"FR", "Frankrijk"},  {"GB", "Groot-Brittannië"}, {"IE", "Ierland"},
    {"DK", "Denemarken"}, {"SE", "Zweden"},           {"NO", "Noorwegen"},
    {"PL", "Polen"},      {"LT", "Litouwen"},         {"CZ", "Tsjechië"},
    {"IT", "Italië"},     {"ES", "Spanje"},           {"TR", "Turkije"},
    {"IL", "Israël"},     {"US", "Verenigde Staten"}, {"CA", "Canada"},
    {"CL", "Chili"},      {"NZ", "Nieuw-Zeeland"},    {"JP", "Japan"},
    {"CN", "China"},      {"ZA", "Zuid-Afrika"},
};

// One delivery location. id becomes locid, and the three trailing ints become locminamount,
// locstandaardveiling and locstandaardgroothandel.
struct Location {
    int id;
    const char *description;
    const char *address;
    const char *town;
    const char *tel;
    const char *email;
    int minAmount;
    // In the table below only id 8 sets standardAuction and only id 3 sets standardTrade; ids 4
    // and 8 are the ones with minAmount 0.
    int standardAuction;
    int standardTrade;
};

// Id 8 is the auction hall: supply entry and the waybill window fall back to it.
const Location kLocations[] = {
    {1, "AF KWEKERIJ", "", "", "", "", 1, 0, 0},
    {2, "DEPOT BREEZAND", "Zuiderdijkweg 14", "Breezand", "0223521400", "breezand@mirvel.example", 1, 0, 0},
    {3, "DEPOT HILLEGOM", "Weerlaan 22", "Hillegom", "0252518800", "hillegom@mirvel.example", 1, 0, 1},
    {4, "HAL LISSE", "Veilingweg 1", "Lisse", "0252417700", "hal.lisse@mirvel.example", 0, 0, 0},
    {5, "DEPOT NOORDWIJKERHOUT", "Duinschooten 9", "Noordwijkerhout", "0252374600", "nwh@mirvel.example", 1,
     0, 0},
    {6, "DEPOT ANNA PAULOWNA", "Molenvaart 120", "Anna Paulowna", "0223531900", "ap@mirvel.example", 1, 0, 0},
    {7, "DEPOT EMMELOORD", "Marknesserweg 41", "Emmeloord", "0527612300", "emmeloord@mirvel.example", 1, 0,
     0},
    {8, "VEILING MIRVEL", "Veilingweg 1", "Lisse", "0252417700", "veiling@mirvel.example", 0, 1, 0},
    {9, "EXPORTTERMINAL AALSMEER", "Legmeerdijk 305", "Aalsmeer", "0297391000", "export@mirvel.example", 1, 0,
     0},
};

// Written to tblTransport in this order with trpPriority 1 to 4. No id is given, so the database
// assigns it.
const char *const kCarriers[] = {"EIGEN VERVOER KOPER", "VAN DER WAL TRANSPORT", "DUIN EN BOLLEN EXPRESS",
                                 "KOELTRANSPORT HILLEGOM"};

// ---------------------------------------------------------------------------------------------------------------
// Accounts and trading

struct Account {
    // Serves as usrid and, as a decimal string, as the login name. Lots, bids, requests and
    // carrier assignments refer to accounts by this number.
    int id;
    // seedAccounts treats 1 as a grower and 4 as a buyer when choosing flags, limits, delivery
    // fields and certificates. Other values get neither set of grower or buyer values.
    int userType;
    // Written as usrNewAcounttype. The value 1 also turns on usrIntermediair, which only account
    // 3001 has below.
    int accountType;
    int level;
    const char *name;
    const char *initials;
    const char *address;
    const char *houseNumber;
    const char *postcode;
    const char *town;
    const char *country;
    const char *tel;
    const char *email;
    // Not stored in the database; only demoAccounts returns it, next to the login and password.
    const char *role;
};

// The ids here are fixed because lots, kBids, tblSubNrs, the packaging and condition relations,
// supply requests, seedWaybills and seedAccounts' special cases (1002, 5001) name them directly.
const Account kAccounts[] = {
    {1001, 1, 4, 1, "VAN DER MEER BLOEMBOLLEN", "J.W.", "Zilkerduinweg", "112", "2114 AE", "De Zilk", "NL",
     "0252-517733", "info@vandermeerbollen.example", "kweker"},
    {1002, 1, 4, 1, "GEBR. KOOPMAN", "P.", "Leidsevaart", "310", "2181 NK", "Hillegom", "NL", "0252-521904",
     "koopman@bollenmail.example", "kweker"},
    {2001, 4, 0, 1, "DE VRIES BULB TRADING", "A.", "Stationsweg", "48", "2161 AM", "Lisse", "NL",
     "0252-433120", "inkoop@devriesbulbs.example", "koper"},
    {2002, 4, 0, 1, "GARTENBAU HOFMANN GMBH", "K.", "Twistedener Strasse", "17", "47624", "Kevelaer", "DE",
     "+49 2832 97140", "einkauf@hofmann-gartenbau.example", "koper (Duitsland)"},
    {3001, 4, 1, 2, "COMMISSIEHANDEL DUIN EN BOLLEN", "M.", "Herenweg", "77", "2211 CD", "Noordwijkerhout",
     "NL", "0252-375510", "handel@duinenbollen.example", "commissionair voor 1001 en 1002"},
    {4001, 3, 5, 1, "MIRVEL LOGISTIEK", "LOG", "Veilingweg", "1", "2161 AA", "Lisse", "NL", "0252-417710",
     "logistiek@mirvel.example", "logistiek"},
    {5001, 6, 6, 2, "MIRVEL VEILMEESTER", "VM", "Veilingweg", "1", "2161 AA", "Lisse", "NL", "0252-417700",
     "veilmeester@mirvel.example", "veilmeester"},
};

// A fixed prefix followed by the login name. seedInto hashes this and demoAccounts reports it, so
// both derive the same password from the account id.
QString demoPassword(const QString &loginName)
{
    return QStringLiteral("Demo!") + loginName;
}

// How a lot is offered. Only Veiling lots are auctioned: splauction 1, minimum price from
// tblMinimumPrices and a catalog number when sent. Select sets splIsSelect and delivers on the
// sale day, while Direct and BodGevraagd deliver two days after it.
enum class Mode { Veiling, Direct, BodGevraagd, Select };

// Dates of a lot relative to the seed day: a sale day index into the demo's sale days (negative: past sale
// days).
struct Lot {
    // Account id of the grower; it is also written as the lot's booker and last changer.
    int producer;
    int crop;
    // Must be listed under this crop in groups(). Otherwise seedLots throws, since the crop|name
    // key finds no cultivar.
    const char *cultivar;
    // A description from cropSizes(). An unknown one is not caught and stores size id 0.
    const char *size;
    // 1-based position in kClasses: lotDescription reads kClasses[classId - 1].
    int classId;
    // A semicolon-wrapped list of kQualities ids, stored as it stands in splquality.
    const char *quality;
    // A kEmballage id. With per-bulb packaging such as 9995, content is 1 and boxes counts bulbs,
    // as in the lot sold with a minimum of 250 bulbs.
    int emballage;
    int boxes;
    // Units per box. spltotalamount is boxes times content, so the first lot holds 24 × 1000 =
    // 24000.
    int content;
    int rest;
    Mode mode;
    // Fixed price, written as splsaleprice. Non-auction lots also store it as spltransactionprice.
    // Auction lots take that field from the minimum price table instead, so a price on one (as on
    // the third lot) reaches only splsaleprice and the history base price.
    double price;
    // A 1-based index into the open sale days after the seed day, clamped to the last one. -1 is
    // the most recent weekday before the seed day and -2 the one before that.
    int saleDay;
    // A kLocations id, written as spllocationid.
    int location;
    // Whether the grower has sent the lot. It decides status 1 over 0, splsendtokvz, a catalog
    // number for future auction lots, the second log entry and, for Select lots, a history row.
    bool sent;
    // The fewest boxes a buyer may take, written as splminamount.
    int minAmount = 1;
    bool blind = false;
    bool confirmed = false;
    int boxesLeft = -1; // after sales; -1: all boxes still on offer
    int status = -1;    // -1: 1 when sent, else 0
    const char *remark = "";
    // Position in the hall, empty when the lot has none.
    const char *hallLocation = "";
    // Name of a JPEG in the :/auction/demo resources. nullptr means no tblSupplyPhotos row.
    const char *photo = nullptr;
};

const std::vector<Lot> &lots()
{
    using enum Mode;
    // A lot's position is its identity for the rest of the seed. seedLots gives position i the id
    // 100001 + i and records it in m_lotIds, while kBids and seedHall refer to lots by position,
    // so new lots belong at the end.
    static const std::vector<Lot> list = {
        // 0 .. 13: grower 1001
        {.producer = 1001,
         .crop = 1,
         .cultivar = "Strong Gold",
         .size = "12/+",
         .classId = 1,
         .quality = ";10;21;26;34;",
         .emballage = 1,
         .boxes = 24,
         .content = 1000,
         .rest = 350,
         .mode = Veiling,
         .price = 0,
         .saleDay = 1,
         .location = 8,
         .sent = true,
         .hallLocation = "R12",
         .photo = "photo_tulp.jpg"},
        {.producer = 1001,
         .crop = 1,
         .cultivar = "Apeldoorn",
         .size = "11/12",
         .classId = 1,
         .quality = ";10;21;26;",
         .emballage = 1,
         .boxes = 18,
         .content = 1200,
         .rest = 0,
         .mode = Veiling,
         .price = 0,
         .saleDay = 1,
         .location = 8,
         .sent = true,
         .hallLocation = "R12"},
        {.producer = 1001,
         .crop = 1,
         .cultivar = "Queen of Night",
         .size = "11/12",
         .classId = 3,
         .quality = ";10;21;24;26;",
         .emballage = 2,
         .boxes = 10,
         .content = 1100,
         .rest = 0,
         .mode = Veiling,
         .price = 135.0,
         .saleDay = 1,
         .location = 8,
         .sent = true,
         .remark = "Zeer zuivere partij",
         .hallLocation = "R13"},
        {.producer = 1001,
         .crop = 3,
         .cultivar = "Delft Blue",
         .size = "17/18",
         .classId = 1,
         .quality = ";12;17;21;",
         .emballage = 2,
         .boxes = 12,
         .content = 350,
         .rest = 0,
         .mode = Veiling,
         .price = 0,
         .saleDay = 2,
         .location = 8,
         .sent = false,
         .photo = "photo_hyacint.jpg"},
        {.producer = 1001,
         .crop = 2,
         .cultivar = "Tête-à-Tête",
         .size = "10/12",
         .classId = 1,
         .quality = ";10;22;35;",
         .emballage = 3,
         .boxes = 30,
         .content = 2000,
         .rest = 0,
         .mode = Direct,
         .price = 48.5,
         .saleDay = 1,
         .location = 3,
         .sent = true,
         .minAmount = 2,
         .blind = true,
         .photo = "photo_narcis.jpg"},
        {.producer = 1001,
         .crop = 5,
         .cultivar = "Stargazer",
         .size = "16/18",
         .classId = 1,
         .quality = ";12;15;24;",
         .emballage = 9995,
         .boxes = 5000,
         .content = 1,
         .rest = 0,
         .mode = Direct,
         .price = 310.0,
         .saleDay = 1,
         .location = 3,
         .sent = true,
         .minAmount = 250,
         .remark = "Verkoop per bol"},
        {.producer = 1001,
         .crop = 6,
         .cultivar = "Globemaster",
         .size = "20/22",
         .classId = 3,
         .quality = ";10;21;",
         .emballage = 1,
         .boxes = 6,
         .content = 250,
         .rest = 0,
         .mode = Direct,
         .price = 1450.0,
         .saleDay = 2,
         .location = 3,
         .sent = false,
         .minAmount = 1},
        {.producer = 1001,
         .crop = 4,
         .cultivar = "Flower Record",
         .size = "9/10",
         .classId = 1,
         .quality = ";10;26;",
         .emballage = 7,
         .boxes = 40,
         .content = 2500,
         .rest = 0,
         .mode = BodGevraagd,
         .price = 0,
         .saleDay = 1,
         .location = 3,
         .sent = true,
         .minAmount = 5},
        {.producer = 1001,
         .crop = 7,
         .cultivar = "Blue Magic",
         .size = "8/9",
         .classId = 2,
         .quality = ";11;28;",
         .emballage = 2,
         .boxes = 15,
         .content = 1500,
         .rest = 0,
         .mode = BodGevraagd,
         .price = 0,
         .saleDay = 2,
         .location = 3,
         .sent = true},
        {.producer = 1001,
         .crop = 1,
         .cultivar = "Purissima",
         .size = "12/+",
         .classId = 1,
         .quality = ";10;21;26;34;",
         .emballage = 1,
         .boxes = 30,
         .content = 1000,
         .rest = 0,
         .mode = Select,
         .price = 128.0,
         .saleDay = 1,
         .location = 3,
         .sent = true,
         .minAmount = 2,
         .confirmed = true},
        {.producer = 1001,
         .crop = 2,
         .cultivar = "Dutch Master",
         .size = "14/16",
         .classId = 1,
         .quality = ";10;22;35;",
         .emballage = 3,
         .boxes = 20,
         .content = 1250,
         .rest = 0,
         .mode = Select,
         .price = 96.0,
         .saleDay = 2,
         .location = 3,
         .sent = true},
        {.producer = 1001,
         .crop = 1,
         .cultivar = "Ad Rem",
         .size = "12/+",
         .classId = 1,
         .quality = ";10;21;",
         .emballage = 1,
         .boxes = 16,
         .content = 1000,
         .rest = 0,
         .mode = Select,
         .price = 110.0,
         .saleDay = 3,
         .location = 3,
         .sent = false},
        {.producer = 1001,
         .crop = 1,
         .cultivar = "Red Impression",
         .size = "12/+",
         .classId = 1,
         .quality = ";10;21;26;",
         .emballage = 1,
         .boxes = 20,
         .content = 1000,
         .rest = 0,
         .mode = Veiling,
         .price = 0,
         .saleDay = -1,
         .location = 8,
         .sent = true,
         .boxesLeft = 0,
         .hallLocation = "R07"},
        {.producer = 1001,
         .crop = 3,
         .cultivar = "Pink Pearl",
         .size = "16/17",
         .classId = 1,
         .quality = ";12;17;",
         .emballage = 2,
         .boxes = 15,
         .content = 400,
         .rest = 0,
         .mode = Veiling,
         .price = 0,
         .saleDay = -2,
         .location = 8,
         .sent = true,
         .boxesLeft = 9,
         .status = 2,
         .hallLocation = "R03"},
        // 14 .. 16: grower 1002
        {.producer = 1002,
         .crop = 1,
         .cultivar = "Leen van der Mark",
         .size = "11/12",
         .classId = 1,
         .quality = ";11;13;",
         .emballage = 2,
         .boxes = 14,
         .content = 1200,
         .rest = 0,
         .mode = Veiling,
         .price = 0,
         .saleDay = 1,
         .location = 8,
         .sent = true,
         .hallLocation = "R21"},
        {.producer = 1002,
         .crop = 2,
         .cultivar = "Carlton",
         .size = "12/14",
         .classId = 1,
         .quality = ";11;22;",
         .emballage = 6,
         .boxes = 25,
         .content = 1500,
         .rest = 0,
         .mode = Direct,
         .price = 42.0,
         .saleDay = 1,
         .location = 3,
         .sent = true,
         .minAmount = 5},
        {.producer = 1002,
         .crop = 5,
         .cultivar = "Casa Blanca",
         .size = "18/20",
         .classId = 1,
         .quality = ";13;17;",
         .emballage = 2,
         .boxes = 8,
         .content = 300,
         .rest = 0,
         .mode = BodGevraagd,
         .price = 0,
         .saleDay = 1,
         .location = 3,
         .sent = true},
    };
    return list;
}

struct Bid {
    // Position of the lot in lots(), mapped to its real id through m_lotIds.
    int lot;
    // Account id. The bid copies the delivery address, postcode, town and phone from that account.
    int buyer;
    // Boxes asked, written as bidamount and, for an accepted bid, as the transaction's amount.
    int amount;
    double price;
    // The fewest boxes the buyer accepts, 0 for no minimum; written as bidminamount.
    int minAmount;
    int active; // 1 active, 3 accepted, 6 switched off
    const char *reason = "";
    // Account id of the commission agent placing the bid, 0 when the buyer bids directly.
    int commissionair = 0;
};

// Order matters: bids are stamped 7 minutes apart from 08:07, so the twentieth is at 10:20. The
// accepted bids (3) match their lots: lot 12's 20 boxes go 8 + 12, and lot 13 sells 6 of its 15
// boxes and keeps the 9 in its boxesLeft.
const Bid kBids[] = {
    {0, 2001, 8, 95.0, 4, 1},
    {0, 2002, 10, 92.5, 10, 1},
    {0, 3001, 6, 97.0, 0, 1, "", 3001},
    {1, 2001, 12, 70.0, 6, 1},
    {1, 2002, 6, 52.0, 0, 6, "Bod ver onder de marktprijs"},
    {4, 2001, 5, 48.5, 0, 1},
    {5, 2002, 1000, 310.0, 500, 1},
    {7, 2002, 20, 18.5, 10, 1},
    {7, 2001, 15, 19.0, 15, 1},
    {9, 2001, 10, 128.0, 0, 1},
    {12, 2001, 8, 102.0, 8, 3},
    {12, 2002, 12, 101.5, 6, 3},
    {13, 3001, 6, 210.0, 6, 3, "", 3001},
    {13, 2001, 4, 150.0, 0, 6, "Koper geblokkeerd voor deze partij"},
    {14, 2001, 7, 68.0, 0, 1},
    {16, 2002, 4, 420.0, 2, 1},
    // More boxes asked than the lots hold: the grower accepts some of them.
    {7, 2001, 8, 18.0, 0, 1},
    {2, 2001, 6, 140.0, 0, 1},
    {2, 2002, 5, 137.5, 0, 1},
    {4, 2002, 8, 47.0, 4, 1},
};

// ---------------------------------------------------------------------------------------------------------------

QDate easterSunday(int year)
{
    // Integer-only Easter computation for the Gregorian calendar; every division truncates, and
    // the formula depends on that. Worked for 2024: a = 10, b = 20, c = 24, d = 5, e = 0, f = 1, g
    // = 6, h = 4, i = 6, k = 0, l = 5 and m = 0.
    const int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4, f = (b + 8) / 25;
    const int g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30, i = c / 4, k = c % 4;
    const int l = (32 + 2 * e + 2 * i - h - k) % 7, m = (a + 11 * h + 22 * l) / 451;
    // Continuing 2024: h + l − 7m + 114 = 123, so month = 123 / 31 = 3 and day = 123 % 31 + 1 =
    // 31, which is 31 March. The result always lands in March or April.
    const int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
    return QDate(year, month, day);
}

// Dutch public holidays on which the auction halls are closed.
QHash<QDate, QString> holidays(int year)
{
    // Movable feasts follow from Easter: Good Friday −2, Easter Monday +1, Ascension +39, Whit
    // Monday +50. Easter and Whit Sunday are absent since they are Sundays, which seedSaleDates
    // skips anyway.
    const QDate easter = easterSunday(year);
    // King's Day moves to Saturday the 26th when the 27th is a Sunday. A Saturday date is kept
    // here and later dropped as a weekend.
    QDate kingsDay(year, 4, 27);
    if (kingsDay.dayOfWeek() == Qt::Sunday)
        kingsDay = kingsDay.addDays(-1);
    return {
        {QDate(year, 1, 1), QStringLiteral("Nieuwjaarsdag")},
        {easter.addDays(-2), QStringLiteral("Goede Vrijdag")},
        {easter.addDays(1), QStringLiteral("Tweede Paasdag")},
        {kingsDay, QStringLiteral("Koningsdag")},
        {easter.addDays(39), QStringLiteral("Hemelvaartsdag")},
        {easter.addDays(50), QStringLiteral("Tweede Pinksterdag")},
        {QDate(year, 12, 25), QStringLiteral("Eerste Kerstdag")},
        {QDate(year, 12, 26), QStringLiteral("Tweede Kerstdag")},
    };
}

bool isWeekday(const QDate &d)
{
    // Qt numbers Monday 1 to Sunday 7, so up to Friday (5) keeps Monday to Friday.
    return d.dayOfWeek() <= Qt::Friday;
}

// Holds the database and seed day and accumulates lookup state while run() proceeds. One instance
// seeds once, inside the transaction its caller opened.
class Seeder {
public:
    // Keeps a reference to db, which must outlive the Seeder. day is the seed day every date is
    // measured from.
    Seeder(Database &db, const QDate &day) : m_db(db), m_day(day) {}

    void run(const QHash<int, QString> &passwordHashes)
    {
        // seedCrops fills m_cultivars, and seedSizes fills m_sizes and tblMinimumPrices, which
        // sentLot and seedLots read. seedSaleDates fills the sale-day lists that saleDay(),
        // seedNewsletter and every later step use. seedAccounts must precede seedWaybills' UPDATE,
        // and seedLots fills m_lotIds for seedBidsAndTransactions.
        seedCrops();
        seedSizes();
        seedConditions();
        seedSimpleTables();
        seedLocations();
        seedSaleDates();
        seedNewsletter();
        seedSettings();
        seedAccounts(passwordHashes);
        seedLots();
        seedBidsAndTransactions();
        seedSupplyRequests();
        seedSalesHistory();
        seedDump();
        seedWaybills();
        seedHall();
    }

private:
    // Discards the 0 that insertReturning gives without an id column.
    void insert(const QString &table, const Row &row) { insertReturning(table, row, QString()); }

    // With an id column: the new row's value of it (RETURNING works in both engines; lastInsertId would ask
    // PostgreSQL for lastval(), which fails and aborts the transaction after a table without a sequence).
    qint64 insertReturning(const QString &table, const Row &row, const QString &idColumn)
    {
        QStringList columns;
        QStringList marks;
        QVariantList values;
        // Columns and placeholders follow the row's order, so each value binds to the column of
        // its own pair.
        for (const auto &field : row) {
            columns.append(field.first);
            marks.append(QStringLiteral("?"));
            // QString() would be bound as NULL; only a value-less QVariant means NULL here.
            const QVariant &v = field.second;
            // For example the open sale days pass QString() as message and are stored as "".
            // photoFileFor's QVariant(QMetaType(QMetaType::QString)) has no value, so it is passed
            // on and stays NULL.
            const bool emptyText =
                v.metaType().id() == QMetaType::QString && !v.isNull() && v.toString().isNull();
            values.append(emptyText ? QVariant(QStringLiteral("")) : v);
        }
        // Table and column names go into the SQL text, while the values are bound positionally,
        // one ? per column.
        QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        // Without an id column the statement runs as a plain INSERT and 0 is returned.
        if (idColumn.isEmpty()) {
            m_db.exec(sql, values);
            return 0;
        }
        // The appended clause reads back the id, for instance vbrid of a new waybill, which
        // transactions then store as traPrintID.
        QSqlQuery q = m_db.exec(sql + QStringLiteral(" RETURNING ") + idColumn, values);
        // 0 when the statement returns no row.
        const qint64 id = q.next() ? q.value(0).toLongLong() : 0;
        // Releases the result set before the next statement runs on the connection.
        q.finish();
        return id;
    }

    // Every stored date goes through here, at midnight unless a time is given. The database object
    // decides the stored form.
    QVariant at(const QDate &d, const QTime &t = QTime(0, 0)) const
    {
        return m_db.dateTimeValue(QDateTime(d, t));
    }

    // A lot sent for `sell`, empty, at the auction's location 8 and hall 1, as the hall's seeds start from;
    // each sets what makes its lots its own with set().
    Row sentLot(qint64 id, int producer, int crop, const char *cultivar, const char *size,
                const QDate &sell) const
    {
        // Looks up (cltid, group udb) under crop|name, the same key seedCrops filled.
        const auto found = m_cultivars.value(cultivarKey(crop, text(cultivar)));
        // QHash::value yields (0, 0) for a missing key and cltid counts from 1, so 0 means the
        // name isn't listed under that crop.
        if (found.first == 0)
            throw kit::Error(QStringLiteral("demo lot names unknown cultivar %1").arg(text(cultivar)));
        // Each tblSupply column starts with a neutral value, so callers only set() what differs.
        // It starts with no boxes, status 1, location 8, hall 1, auction 1, sale and delivery on
        // sell, logistics at 06:45 and start the day before at 14:05. The harvest year is sell's
        // year from July on and the year before otherwise: 15 March 2024 gives 2023.
        return {{"splid", id},
                {"splglobalid", QUuid::createUuid().toString(QUuid::Id128).toUpper()},
                {"splproducerid", producer},
                {"splboxes", 0},
                {"splboxcontent", 0},
                {"spltotalamount", 0},
                {"splboxesoriginal", 0},
                {"splcondition", QStringLiteral("1")},
                {"splcultivar", QString::number(found.first)},
                {"splunit", QStringLiteral("0")},
                {"splemballage", QStringLiteral("1")},
                {"splsex", QString::number(crop)},
                {"spldivision", QString::number(found.second)},
                {"splsize", QString::number(m_sizes.value(text(size)))},
                {"splquality", QStringLiteral(";10;")},
                {"splstatus", 1},
                {"spltransactionprice", 0},
                {"spllocationid", 8},
                {"splselldate", at(sell)},
                {"spldeliverdate", at(sell)},
                {"spldatelogistics", at(sell, QTime(6, 45))},
                {"splhall", 1},
                {"splhalllocation", QStringLiteral("")},
                {"splcatalognumber", 0},
                {"splauction", 1},
                {"splremark", QStringLiteral("")},
                {"splsaleprice", 0},
                {"splsendtokvz", 1},
                {"splstartdate", at(sell.addDays(-1), QTime(14, 5))},
                {"splminamount", 1},
                {"splexpect", 0},
                {"splBackOffice", 0},
                {"splOriginCountry", QStringLiteral("NL")},
                {"splcertificaatnr", QStringLiteral("")},
                {"sploogstjaar", sell.month() >= 7 ? sell.year() : sell.year() - 1},
                {"splLogistiekAantal", 0},
                {"splRest", 0},
                {"splbookedby", producer},
                {"splchangedby", producer},
                {"splBlind", 0},
                {"splIsSelect", 0},
                {"splIsConfirmed", 0}};
    }

    // Finds the field by name with a linear scan and replaces its value in place. A misspelt name
    // throws instead of adding a column, since the row comes complete from sentLot.
    static void set(Row &row, const char *name, const QVariant &value)
    {
        for (auto &field : row) {
            if (field.first == QLatin1String(name)) {
                field.second = value;
                return;
            }
        }
        throw kit::Error(QStringLiteral("demo lot has no field %1").arg(QLatin1String(name)));
    }

    // All names in the tables are UTF-8 literals, some with accents, so they are decoded as UTF-8
    // rather than Latin-1.
    static QString text(const char *utf8) { return QString::fromUtf8(utf8); }

    void seedCrops()
    {
        // udb doubles as sexid, sexudb and sexBackOffice.
        for (const Crop &c : kCrops)
            insert(QStringLiteral("tblSex"), {{"sexid", c.udb},
                                              {"sexdescription", text(c.name)},
                                              {"sexudb", c.udb},
                                              {"sexBackOffice", c.udb},
                                              {"sexactive", 1}});
        // A running count across all groups, not per group. The first cultivar of the first group
        // is 1, and its cltudb is 10000 + 1 = 10001.
        int cultivarId = 0;
        for (const Group &g : groups()) {
            insert(QStringLiteral("tblDivision"), {{"dvsid", g.udb},
                                                   {"dvsdescription", text(g.name)},
                                                   {"dvsudb", g.udb},
                                                   {"dvsBackOffice", g.udb},
                                                   {"dvsActive", 1},
                                                   {"dvsSexUdb", g.crop}});
            for (const char *name : g.cultivars) {
                ++cultivarId;
                const QString description = text(name);
                const QString key = cultivarKey(g.crop, description);
                // Throws before inserting, so a name repeated within one crop aborts the seed
                // before the transaction is committed.
                if (m_cultivars.contains(key))
                    throw kit::Error(QStringLiteral("demo cultivar %1 is listed twice").arg(description));
                // Remembered as (cltid, group udb), the pair sentLot, seedLots and
                // seedSupplyRequests need for splcultivar and spldivision.
                m_cultivars.insert(key, {cultivarId, g.udb});
                insert(QStringLiteral("tblCultivars"), {{"cltid", cultivarId},
                                                        {"cltdescription", description},
                                                        {"cltudb", 10000 + cultivarId},
                                                        {"cltudboriginal", 10000 + cultivarId},
                                                        {"cltsexudb", g.crop},
                                                        {"cltdivisionudb", g.udb},
                                                        {"cltBackOffice", cultivarId},
                                                        {"cltActive", 1},
                                                        {"cltVervallen", 0},
                                                        {"cltTransactionKind", 0},
                                                        {"cltPhotoFile", photoFileFor(g.crop, description)}});
            }
        }
    }

    // A few cultivars have a product photo on the server's photo share.
    static QVariant photoFileFor(int crop, const QString &cultivar)
    {
        static const QStringList withPhoto = {
            QStringLiteral("Strong Gold"), QStringLiteral("Apeldoorn"), QStringLiteral("Purissima"),
            QStringLiteral("Delft Blue"),  QStringLiteral("Stargazer"), QString::fromUtf8("Tête-à-Tête")};
        // Matching is by name alone. Any other cultivar gets a typed null string, which
        // insertReturning keeps as NULL.
        if (!withPhoto.contains(cultivar))
            return QVariant(QMetaType(QMetaType::QString));
        QString base = QStringLiteral("%1_%2").arg(crop).arg(cultivar.toLower());
        // Splits accented letters into a base letter plus a combining mark after lowercasing, so
        // the loop below can keep the ASCII letter and drop the mark.
        base = base.normalized(QString::NormalizationForm_D);
        QString clean;
        // Keeps ASCII letters and digits and turns spaces, hyphens and underscores into
        // underscores; everything else is dropped. A name "Ab-Cé" under crop 2 becomes
        // 2_ab_ce.jpg.
        for (const QChar ch : base)
            if (ch.isLetterOrNumber() && ch.unicode() < 128)
                clean += ch;
            else if (ch == QLatin1Char(' ') || ch == QLatin1Char('-') || ch == QLatin1Char('_'))
                clean += QLatin1Char('_');
        return clean + QStringLiteral(".jpg");
    }

    static QString cultivarKey(int crop, const QString &name)
    {
        // A name "Ab" under crop 3 gives "3|Ab". The crop prefix lets one name exist under several
        // crops.
        return QString::number(crop) + QLatin1Char('|') + name;
    }

    void seedSizes()
    {
        // Size ids are handed out only for descriptions not seen before, in the order the crops
        // list them, so they run 1, 2 and on without gaps.
        int sizeId = 0;
        for (const CropSizes &cs : cropSizes()) {
            int order = 0;
            for (const char *s : cs.sizes) {
                const QString description = text(s);
                if (!m_sizes.contains(description)) {
                    ++sizeId;
                    m_sizes.insert(description, sizeId);
                    insert(QStringLiteral("tblSize"), {{"szeid", sizeId},
                                                       {"szedescription", description},
                                                       {"szeudb", sizeId},
                                                       {"szeBackOffice", sizeId},
                                                       {"szeActive", 1}});
                }
                // Written for every crop even when the size row already existed. order is the
                // size's 1-based position within this crop.
                insert(QStringLiteral("tblValidSizes"), {{"vszsexudb", cs.crop},
                                                         {"vszsizeid", m_sizes.value(description)},
                                                         {"vszorder", ++order}});
                // Each step up adds a fifth of the base, then rounds to halves. Tulips at order 2
                // give 38 × 1.2 = 45.6, doubled 91.2, rounded 91, halved 45.5. Dahlias, on the
                // default 250, give 250, 300 and 350.
                const double price = cropBasePrice(cs.crop) * (1.0 + 0.2 * (order - 1));
                insert(QStringLiteral("tblMinimumPrices"), {{"mnpsexid", cs.crop},
                                                            {"mnpsizeid", m_sizes.value(description)},
                                                            {"mnpprice", qRound(price * 2) / 2.0}});
            }
        }
    }

    void seedConditions()
    {
        // Classes are flagged as conditions, not qualities.
        for (const Condition &c : kClasses)
            insert(QStringLiteral("tblConditions"), {{"cndid", c.id},
                                                     {"cnddescription", text(c.description)},
                                                     {"cndudb", c.id},
                                                     {"cndBackOffice", c.id},
                                                     {"cndConditionActive", 1},
                                                     {"cndQualityActive", 0},
                                                     {"cndActive", 1},
                                                     {"cndAdditionalDescription", text(c.additional)},
                                                     {"cndVervallen", 0}});
        // Qualities are flagged the other way round.
        for (const Condition &c : kQualities)
            insert(QStringLiteral("tblConditions"), {{"cndid", c.id},
                                                     {"cnddescription", text(c.description)},
                                                     {"cndudb", c.id},
                                                     {"cndBackOffice", c.id},
                                                     {"cndConditionActive", 0},
                                                     {"cndQualityActive", 1},
                                                     {"cndActive", 1},
                                                     {"cndAdditionalDescription", text(c.additional)},
                                                     {"cndVervallen", 0}});
        for (const Basket &b : baskets()) {
            int order = 0;
            // bskorder restarts at 1 in each basket.
            for (int cnd : b.conditions)
                insert(
                    QStringLiteral("tblBaskets"),
                    {{"bskname", text(b.name)}, {"bskcndid", cnd}, {"bskorder", ++order}, {"bskactive", 1}});
        }
    }

    void seedSimpleTables()
    {
        // Unit ids go into the id, udb and back-office columns alike.
        for (const Named &u : kUnits)
            insert(QStringLiteral("tblUnits"), {{"untid", u.id},
                                                {"untdescription", text(u.description)},
                                                {"untshort", text(u.shortName)},
                                                {"untudb", u.id},
                                                {"untBackOffice", u.id},
                                                {"untActive", 1}});
        // Packaging ids, including the per-bulb 9995 to 9998, go into the id, udb and back-office
        // columns alike.
        for (const Named &e : kEmballage)
            insert(QStringLiteral("tblEmballage"), {{"embid", e.id},
                                                    {"embdescription", text(e.description)},
                                                    {"embshort", text(e.shortName)},
                                                    {"embudb", e.id},
                                                    {"embBackOffice", e.id},
                                                    {"embactive", 1}});
        // Countries are keyed by their text code, and ctyBackOffice is 0 for all of them.
        for (const Country &c : kCountries)
            insert(QStringLiteral("tblCountry"), {{"ctyid", text(c.code)},
                                                  {"ctydescription", text(c.name)},
                                                  {"ctyudb", text(c.code)},
                                                  {"ctyBackOffice", 0},
                                                  {"ctyActive", 1}});
        int priority = 0;
        // Priority follows array order, 1 for the first carrier.
        for (const char *name : kCarriers)
            insert(QStringLiteral("tblTransport"), {{"trpName", text(name)}, {"trpPriority", ++priority}});
    }

    void seedLocations()
    {
        // Ids are given explicitly because lots, waybills and settings elsewhere refer to
        // locations such as 1, 3, 4 and 8 by number.
        for (const Location &l : kLocations)
            insert(QStringLiteral("tblLocations"), {{"locid", l.id},
                                                    {"locdescription", text(l.description)},
                                                    {"locaddress", text(l.address)},
                                                    {"loclocation", text(l.town)},
                                                    {"loctelnumber", text(l.tel)},
                                                    {"locemail", text(l.email)},
                                                    {"locproducerid", 0},
                                                    {"locminamount", l.minAmount},
                                                    {"locbackoffice", l.id},
                                                    {"locstandaardveiling", l.standardAuction},
                                                    {"locstandaardgroothandel", l.standardTrade}});
        // Runs once the explicit ids are in, as seedLots and seedHall do for tblSupply.
        m_db.syncIdentity(QStringLiteral("tblLocations"), QStringLiteral("locid"));
    }

    // Six weeks of weekdays from the seed day. Public holidays are closed; when none falls in the window one
    // day is closed for maintenance, so the demo always shows a day without sale and its message.
    void seedSaleDates()
    {
        // 41 days after the seed day is the last day of a six-week window counted inclusive.
        const QDate last = m_day.addDays(41);
        QHash<QDate, QString> closed = holidays(m_day.year());
        // When the window crosses New Year, both years' holidays count. A seed day of 1 December
        // reaches into mid-January.
        if (last.year() != m_day.year())
            closed.insert(holidays(last.year()));
        QList<QDate> days;
        bool anyClosed = false;
        // Weekends are dropped; the seed day itself is included when it is a weekday.
        for (QDate d = m_day; d <= last; d = d.addDays(1)) {
            if (!isWeekday(d))
                continue;
            days.append(d);
            anyClosed = anyClosed || closed.contains(d);
        }
        // The seed day plus 14, moved forward to the next Friday, lands 14 to 20 days ahead. That
        // is always inside the window and after the seed day.
        if (!anyClosed) {
            QDate maintenance = m_day.addDays(14);
            while (maintenance.dayOfWeek() != Qt::Friday)
                maintenance = maintenance.addDays(1);
            closed.insert(maintenance, QStringLiteral("Onderhoud veilsysteem"));
        }
        // Every weekday in the window gets a row. A closed day is written inactive with a message
        // naming its reason, and an open one active with an empty message.
        for (const QDate &d : days) {
            const bool isClosed = closed.contains(d);
            insert(QStringLiteral("tblSaleDates"),
                   {{"slddate", at(d)},
                    {"sldmessage", isClosed ? QStringLiteral("%1: er is geen verkoop, de veilinghallen zijn "
                                                             "gesloten.")
                                                  .arg(closed.value(d))
                                            : QString()},
                    {"sldactive", isClosed ? 0 : 1}});
            // Only open days after the seed day become indexable sale days; the seed day is
            // written but never indexed. The past days below are exactly three weekdays, holidays
            // included, which seedDump, seedBidsAndTransactions and seedSalesHistory all read.
            if (isClosed)
                m_closedDays.insert(d, closed.value(d));
            else if (d > m_day)
                m_saleDays.append(d);
        }
        // Past sale days for the lots already sold: the weekdays before the seed day.
        for (QDate d = m_day.addDays(-1); m_pastSaleDays.size() < 3; d = d.addDays(-1))
            if (isWeekday(d))
                m_pastSaleDays.append(d);
    }

    QDate saleDay(int index) const
    {
        // -1 gives m_pastSaleDays[0], the weekday just before the seed day; -3 is the last one
        // there is.
        if (index < 0)
            return m_pastSaleDays.at(-index - 1);
        // Positive indices count from 1 and are clamped to the last open sale day. saleDay(4) is
        // the fourth open day if there are four, else the last.
        return m_saleDays.at(qMin(index, int(m_saleDays.size())) - 1);
    }

    void seedNewsletter()
    {
        QString closedText;
        // QMap iterates in date order, so closed days are listed earliest first, one line each.
        // m_closedDays must already be filled by seedSaleDates.
        for (auto it = m_closedDays.cbegin(); it != m_closedDays.cend(); ++it)
            closedText += QStringLiteral("- %1 (%2): geen verkoop.\n")
                              .arg(it.key().toString(QStringLiteral("dd-MM-yyyy")), it.value());
        // The week number is the seed day's. %2 receives the whole list, each day ending in a
        // newline.
        const QString message =
            QStringLiteral(
                "NIEUWSBRIEF MIRVEL - WEEK %1\n\n"
                "Geachte kweker,\n\n"
                "De aanvoer voor de komende veilingen is goed op gang gekomen. Wij verzoeken u uw partijen "
                "uiterlijk de dag voor de veildag om 16.00 uur definitief te versturen (F4), zodat zij in "
                "de catalogus worden opgenomen.\n\n"
                "Let op de volgende dagen:\n%2\n"
                "MIRVEL SELECT: vermeld bij iedere partij de verwachte leverdatum; de keuring van de "
                "geleverde aantallen gebeurt bij binnenkomst in de hal.\n\n"
                "Voor vragen kunt u de helpdesk bereiken op 0252-417700.\n\n"
                "Met vriendelijke groet,\n"
                "Veiling Mirvel")
                .arg(m_day.weekNumber())
                .arg(closedText);
        // An older, inactive message dated 30 days back at 09:00 sits beside the active one, dated
        // the seed day at 07:30.
        insert(QStringLiteral("tblNewsletter"),
               {{"nwlmessage",
                 QStringLiteral("Welkom bij GROVIQ, de nieuwe aanvoer-module van Veiling Mirvel.")},
                {"nwlactive", 0},
                {"nwldayofcreation", at(m_day.addDays(-30), QTime(9, 0))}});
        insert(QStringLiteral("tblNewsletter"),
               {{"nwlmessage", message}, {"nwlactive", 1}, {"nwldayofcreation", at(m_day, QTime(7, 30))}});
    }

    void seedSettings()
    {
        // Name–value pairs, stored as text in tblSysSettings with sysvisueel 0.
        const QList<QPair<QString, QString>> settings = {
            {QStringLiteral("PhotoLocation"), QStringLiteral("productfotos/")},
            {QStringLiteral("AutoBlind"), QStringLiteral("T")},
            {QStringLiteral("TelNrKVZ"), QStringLiteral("0252-417700")},
            {QStringLiteral("VerhandelPeriode"), QStringLiteral("15")},
            {QStringLiteral("ADRES_KVZ"), QStringLiteral("Veilingweg 1")},
            {QStringLiteral("LOCATIE_KVZ"), QStringLiteral("2161 AA LISSE")},
            {QStringLiteral("TEL_KVZ"), QStringLiteral("0252-417700")},
            {QStringLiteral("POSTADRES_KVZ"), QStringLiteral("Postbus 100")},
            {QStringLiteral("POSTLOCATIE_KVZ"), QStringLiteral("2160 AC LISSE")},
            {QStringLiteral("FAX_KVZ"), QStringLiteral("0252-417799")},
            {QStringLiteral("LEVERADRES_KVZ"), QStringLiteral("Hal 3, dock 7|Bollenlaan 20|2161 AD LISSE")},
        };
        for (const auto &s : settings)
            insert(QStringLiteral("tblSysSettings"),
                   {{"sysname", s.first}, {"sysvalue", s.second}, {"sysvisueel", 0}});
        // A single version row with the buyer and supplier version strings and their download
        // locations.
        insert(QStringLiteral("tblVersionInfo"),
               {{"vnfBuyer", QStringLiteral("1.0.0")},
                {"vnfSupplier", QStringLiteral("0.1.0")},
                {"vnfBuyerUrl", QStringLiteral("https://download.mirvel.example/koper/")},
                {"vnfSupplierUrl", QStringLiteral("https://download.mirvel.example/groviq/")}});
    }

    void seedAccounts(const QHash<int, QString> &hashes)
    {
        for (const Account &a : kAccounts) {
            const bool grower = a.userType == 1;
            const bool buyer = a.userType == 4;
            // Any country other than NL counts as foreign and gets one fixed VAT number. Dutch
            // accounts get a number built from their id.
            const bool foreign = QString::fromLatin1(a.country) != QLatin1String("NL");
            // The password hash comes from the map seedInto filled. Growers get trust 5, carrier
            // 2, and BKD and NAKT numbers from their id (1001 gives BKD 41.1001 and NAKT 4301).
            // Buyers get a day limit of 250000 and their own address as delivery address. Other
            // accounts' carrier is a typed null int.
            insert(
                QStringLiteral("tblUsers"),
                {{"usrid", a.id},
                 {"usrEdi", 0},
                 {"usrloginname", QString::number(a.id)},
                 {"usrPasswordHash", hashes.value(a.id)},
                 {"usrname", text(a.name)},
                 {"usrinitials", text(a.initials)},
                 {"usraddress", text(a.address)},
                 {"usrhousenumber", text(a.houseNumber)},
                 {"usrlocation", text(a.town)},
                 {"usrpostcode", text(a.postcode)},
                 {"usrcountry", text(a.country)},
                 {"usrbtw",
                  foreign ? QStringLiteral("DE281734560") : QStringLiteral("NL8123%1B01").arg(a.id)},
                 {"usrtelnr", text(a.tel)},
                 {"usremail", text(a.email)},
                 {"usrthrustworthid", grower ? 5 : 0},
                 {"usractive", 1},
                 {"usrdaylimit", buyer ? 250000 : 0},
                 {"usrdeliveryaddress",
                  buyer ? QStringLiteral("%1 %2").arg(text(a.address), text(a.houseNumber)) : QString()},
                 {"usrdeliverylocation", buyer ? text(a.town) : QString()},
                 {"usrdeliverypostcode", buyer ? text(a.postcode) : QString()},
                 {"usrdeliverytelnumber", QString()},
                 {"usrdeliverycountry", buyer ? text(a.country) : QString()},
                 {"usrshowbidpercentage", grower ? 1 : 0},
                 {"usrshowaveragebidprice", grower ? 1 : 0},
                 {"usrbuyernumbervisible", grower ? 1 : 0},
                 {"usrcanaccept", grower || a.id == 5001 ? 1 : 0},
                 {"usrLevel", a.level},
                 {"usrBKD", grower ? QStringLiteral("BKD %1.%2").arg(a.id % 100 + 40).arg(a.id) : QString()},
                 {"usrNAKT", grower ? QStringLiteral("NAKT %1").arg(a.id + 3300) : QString()},
                 {"usrVervoerderID", grower ? QVariant(2) : QVariant(QMetaType(QMetaType::Int))},
                 {"usrActiveFrom", at(QDate(m_day.year() - 3, 1, 1))},
                 {"usrCompanyname", text(a.name)},
                 {"usrNewAcounttype", a.accountType},
                 {"usrKVZVeiling", 1},
                 {"usrMVVeiling", 1},
                 {"usrOvereenkomst", 1},
                 {"usrSendCatalogus", buyer ? 1 : 0},
                 {"usrVervallen", 0},
                 {"usrTransactionNotify", 1},
                 {"usrBlindVeilen", a.id == 1002 ? 1 : 0},
                 {"usrIntermediair", a.accountType == 1 ? 1 : 0},
                 {"usrUserType", a.userType}});
        }
        // The commission agent works for both growers.
        int sub = 0;
        // Account 3001 gets sub numbers 1 and 2, pointing at 1001 and 1002 in that order.
        for (int grower : {1001, 1002})
            insert(QStringLiteral("tblSubNrs"),
                   {{"snruserid", 3001}, {"snrsubid", ++sub}, {"snrenduserid", grower}, {"snractive", 1}});
        // Packaging each grower may use, with one default each: id 1 for 1001 and id 2 for 1002.
        // The ids refer to kEmballage.
        const QList<std::tuple<int, int, int>> fust = {{1001, 1, 1}, {1001, 2, 0},    {1001, 3, 0},
                                                       {1001, 7, 0}, {1001, 9995, 0}, {1002, 2, 1},
                                                       {1002, 6, 0}, {1002, 7, 0}};
        for (const auto &[user, emb, isDefault] : fust)
            insert(QStringLiteral("tblUserFustRelations"),
                   {{"usfuserid", user}, {"usffustid", emb}, {"usfdefault", isDefault}});
        // Quality ids each grower has used before, taken from kQualities.
        const QList<QPair<int, int>> used = {{1001, 10}, {1001, 12}, {1001, 15}, {1001, 21}, {1001, 26},
                                             {1001, 34}, {1002, 11}, {1002, 13}, {1002, 17}, {1002, 22}};
        for (const auto &u : used)
            insert(QStringLiteral("tblUserConditions"), {{"uscuserid", u.first}, {"usccndid", u.second}});
    }

    // Builds the one-line text the log stores for a lot. boxes and sent are parameters; seedLots
    // passes the lot's full box count both times and flips sent for the second entry.
    QString lotDescription(qint64 id, const Lot &lot, int boxes, bool sent) const
    {
        // Relies on kCrops being in udb order from 1, so crop 3 reads kCrops[2].
        const QString crop = text(kCrops[lot.crop - 1].name);
        QString group;
        // The group name is found by scanning groups() for the group udb stored with the cultivar.
        // An unknown cultivar leaves it empty.
        for (const Group &g : groups())
            if (g.udb == m_cultivars.value(cultivarKey(lot.crop, text(lot.cultivar))).second)
                group = text(g.name);
        // The three numeric arg calls fill %1 to %3. The seven-string arg then fills %4 to %10 in
        // one pass, so text inside a name is never taken for a placeholder.
        return QStringLiteral(
                   "Nr=%1 Aantal=%2 Inhoud=%3 Gewas=%4 Groep=%5 Cultivar=%6 Maat=%7 Klasse=%8 Opm=%9 Kvz=%10")
            .arg(id)
            .arg(boxes)
            .arg(lot.content)
            .arg(crop, group, text(lot.cultivar), text(lot.size), text(kClasses[lot.classId - 1].description),
                 text(lot.remark), sent ? QStringLiteral("True") : QStringLiteral("False"));
    }

    static QByteArray photo(const char *name)
    {
        // Reads from the Qt resource system, so the photos must be compiled into the program. A
        // missing one throws and aborts the whole seed.
        QFile f(QStringLiteral(":/auction/demo/") + QString::fromLatin1(name));
        if (!f.open(QIODevice::ReadOnly))
            throw kit::Error(
                QStringLiteral("demo photo %1 is missing from the build").arg(QString::fromLatin1(name)));
        return f.readAll();
    }

    void seedLots()
    {
        // The harvest year turns over on 1 July: a seed day in March 2024 gives 2023, one in
        // August gives 2024.
        const int harvestYear = m_day.month() >= 7 ? m_day.year() : m_day.year() - 1;
        // Lots get ids 100001 upward in lots() order. Later steps use 200001 upward, 300001 to
        // 300004, 310001 upward and 320001 upward for their own lots.
        qint64 nextId = 100001;
        int catalogNumber = 0;
        for (const Lot &lot : lots()) {
            const qint64 id = nextId++;
            // m_lotIds[i] is the id of lots()[i]; kBids reaches lots only through it.
            m_lotIds.append(id);
            const auto cultivar = m_cultivars.value(cultivarKey(lot.crop, text(lot.cultivar)));
            if (cultivar.first == 0)
                throw kit::Error(
                    QStringLiteral("demo lot names unknown cultivar %1").arg(text(lot.cultivar)));
            // Unlike the cultivar, an unknown size is not checked and yields id 0.
            const int sizeId = m_sizes.value(text(lot.size));
            // Requires seedSaleDates to have run.
            const QDate sell = saleDay(lot.saleDay);
            const bool auction = lot.mode == Mode::Veiling;
            const bool select = lot.mode == Mode::Select;
            // Auction lots take the minimum price for their crop and size, so seedSizes must have
            // run. The first lot, tulip size 12/+ (order 8), gets 38 × 2.4 = 91.2, stored as 91.0.
            // Other lots store their own price.
            const double minPrice =
                auction ? m_db.scalar(QStringLiteral(
                                          "SELECT mnpprice FROM tblMinimumPrices WHERE mnpsexid = ? AND "
                                          "mnpsizeid = ?"),
                                      {lot.crop, sizeId})
                              .toDouble()
                        : lot.price;
            // A past lot with boxesLeft 0 offers 0 boxes, while splboxesoriginal keeps the full
            // count.
            const int boxes = lot.boxesLeft < 0 ? lot.boxes : lot.boxesLeft;
            // With status -1 a sent lot gets 1 and an unsent one 0; the second past lot sets 2
            // explicitly.
            const int status = lot.status >= 0 ? lot.status : (lot.sent ? 1 : 0);
            const int bookedBy = lot.producer;
            // The last digit of the harvest year, then NL, then producer × 1000 plus the id's last
            // three digits, padded to seven. The first lot (id 100001, grower 1001, harvest 2023)
            // gets 3NL1001001.
            const QString certificate =
                QStringLiteral("%1NL%2")
                    .arg(harvestYear % 10)
                    .arg(lot.producer * 1000 + int(id % 1000), 7, 10, QLatin1Char('0'));
            // Delivery is on the sale day for auction and Select lots and two days later
            // otherwise. Only past lots get a logistics date (06:45) and count all boxes as
            // handled. Catalog numbers go to sent auction lots on future days in list order: the
            // first three get 1 to 3, the unsent fourth 0, the fifteenth 4.
            insert(
                QStringLiteral("tblSupply"),
                {{"splid", id},
                 {"splglobalid", QUuid::createUuid().toString(QUuid::Id128).toUpper()},
                 {"splproducerid", lot.producer},
                 {"splboxes", boxes},
                 {"splboxcontent", lot.content},
                 {"spltotalamount", lot.boxes * lot.content},
                 {"splboxesoriginal", lot.boxes},
                 {"splcondition", QString::number(lot.classId)},
                 {"splcultivar", QString::number(cultivar.first)},
                 {"splunit", QStringLiteral("0")},
                 {"splemballage", QString::number(lot.emballage)},
                 {"splsex", QString::number(lot.crop)},
                 {"spldivision", QString::number(cultivar.second)},
                 {"splsize", QString::number(sizeId)},
                 {"splquality", text(lot.quality)},
                 {"splstatus", status},
                 {"spltransactionprice", minPrice},
                 {"spllocationid", lot.location},
                 {"splselldate", at(sell)},
                 {"spldeliverdate", auction ? at(sell) : at(sell.addDays(lot.mode == Mode::Select ? 0 : 2))},
                 {"spldatelogistics", lot.saleDay < 0 ? at(sell, QTime(6, 45)) : m_db.dateTimeValue({})},
                 {"splhall", 1},
                 {"splhalllocation", text(lot.hallLocation)},
                 {"splcatalognumber", lot.sent && auction && lot.saleDay > 0 ? ++catalogNumber : 0},
                 {"splauction", auction ? 1 : 0},
                 {"splremark", text(lot.remark)},
                 {"splsaleprice", lot.price},
                 {"splsendtokvz", lot.sent ? 1 : 0},
                 {"splstartdate", at(m_day.addDays(-1), QTime(14, 5))},
                 {"splminamount", lot.minAmount},
                 {"splexpect", 0},
                 {"splBackOffice", 0},
                 {"splOriginCountry", QStringLiteral("NL")},
                 {"splcertificaatnr", certificate},
                 {"sploogstjaar", harvestYear},
                 {"splLogistiekAantal", lot.saleDay < 0 ? lot.boxes : 0},
                 {"splRest", lot.rest},
                 {"splbookedby", bookedBy},
                 {"splchangedby", bookedBy},
                 {"splBlind", lot.blind ? 1 : 0},
                 {"splIsSelect", select ? 1 : 0},
                 {"splIsConfirmed", lot.confirmed ? 1 : 0}});
            // Image 3 always holds the photo, image 1 gets it only for Direct lots, and image 2 is
            // a typed null.
            if (lot.photo) {
                // The narcissus lot also carries the grower's own close-up as photo 1.
                const QByteArray jpeg = photo(lot.photo);
                insert(QStringLiteral("tblSupplyPhotos"),
                       {{"pftSupplyID", id},
                        {"pftImage1",
                         lot.mode == Mode::Direct ? jpeg : QVariant(QMetaType(QMetaType::QByteArray))},
                        {"pftImage2", QVariant(QMetaType(QMetaType::QByteArray))},
                        {"pftImage3", jpeg}});
            }
            // Only the sent Select lots, 9 and 10 counting from 0, get a history row, dated the
            // evening before the seed day.
            if (select && lot.sent)
                insert(QStringLiteral("tblSupplyHistory"),
                       {{"SupplyId", id},
                        {"ProducerId", lot.producer},
                        {"Boxes", lot.boxes},
                        {"BoxContent", lot.content},
                        {"Rest", lot.rest},
                        {"CultivarId", cultivar.first},
                        {"HistoryDate", at(m_day.addDays(-1), QTime(16, 20))}});
            // Creation is logged as action 1 and sending as action 2. Past lots are dated twice
            // their offset back, so saleDay -2 gives four days before the seed day, and others the
            // day before, at 14:05 and 16:20.
            log(1, id, lot.producer,
                QStringLiteral("aanvoer aangemaakt: ") + lotDescription(id, lot, lot.boxes, false),
                at(m_day.addDays(lot.saleDay < 0 ? lot.saleDay * 2 : -1), QTime(14, 5)), sell);
            if (lot.sent)
                log(2, id, lot.producer,
                    QStringLiteral("aanvoer definitief: ") + lotDescription(id, lot, lot.boxes, true),
                    at(m_day.addDays(lot.saleDay < 0 ? lot.saleDay * 2 : -1), QTime(16, 20)), sell);
        }
        // Runs after the explicit ids 100001 and up are in.
        m_db.syncIdentity(QStringLiteral("tblSupply"), QStringLiteral("splid"));
    }

    // Writes one tblLogboek entry of type 1, with the producer as both user and changer. The
    // description is cut to 250 characters.
    void log(int action, qint64 lot, int producer, const QString &description, const QVariant &when,
             const QDate &sellDate)
    {
        insert(QStringLiteral("tblLogboek"), {{"logtype", 1},
                                              {"logactie", action},
                                              {"logpartij", lot},
                                              {"loguserid", producer},
                                              {"logusermutid", producer},
                                              {"logomschrijving", description.left(250)},
                                              {"logdatum", when},
                                              {"logselldate", at(sellDate)}});
    }

    void seedBidsAndTransactions()
    {
        // Maps each account id to its entry in the static kAccounts array, so the pointers stay
        // valid throughout.
        QHash<int, const Account *> accounts;
        for (const Account &a : kAccounts)
            accounts.insert(a.id, &a);

        // One waybill for the first buyer of the last sale day, printed and booked off.
        const QDate lastSale = m_pastSaleDays.first();
        // Dated the most recent past weekday, the day lot 12 (saleDay -1) sold. Buyer 2001's
        // accepted bid on that lot can then point to this waybill by the id read back here.
        const qint64 waybill = insertReturning(QStringLiteral("tblVrachtbrieven"),
                                               {{"vbrbuyerid", 2001},
                                                {"vbrlocationid", 8},
                                                {"vbrtransportid", 2},
                                                {"vbrprintdatetime", at(lastSale, QTime(15, 40))},
                                                {"vbrbookeddatetime", at(lastSale, QTime(17, 10))}},
                                               QStringLiteral("vbrid"));
        // Grows by 7 before each use, so bids are stamped 08:07, 08:14 and so on.
        int minute = 0;
        for (const Bid &b : kBids) {
            // lots() and m_lotIds share positions, so b.lot picks both the lot's data and its id.
            const Lot &lot = lots().at(b.lot);
            const qint64 lotId = m_lotIds.at(b.lot);
            // Supplies the delivery fields copied into the bid; every buyer in kBids is an account
            // in kAccounts.
            const Account *buyer = accounts.value(b.buyer);
            const QDate sell = saleDay(lot.saleDay);
            // Bids on past lots are dated their sale day, the others the seed day.
            const QDate placed = lot.saleDay < 0 ? sell : m_day;
            const qint64 bidId = insertReturning(
                QStringLiteral("tblBids"),
                {{"bidsupplyid", lotId},
                 {"bidproducerid", lot.producer},
                 {"biduserid", b.buyer},
                 {"bidamount", b.amount},
                 {"bidprice", b.price},
                 {"bidifif", 0},
                 {"bidminamount", b.minAmount},
                 {"bidactive", b.active},
                 {"biddeliveryaddress",
                  QStringLiteral("%1 %2").arg(text(buyer->address), text(buyer->houseNumber))},
                 {"biddeliverypostcode", text(buyer->postcode)},
                 {"biddeliverycity", text(buyer->town)},
                 {"biddeliverytelnumber", text(buyer->tel)},
                 {"bidprefered", 0},
                 {"bidsendtokvz", 1},
                 {"bidreason", text(b.reason)},
                 {"bidcommissionair", b.commissionair},
                 {"bidififGroup", 0},
                 {"bidNotify", 1},
                 {"bidDateTime", at(placed, QTime(8, 0).addSecs(60 * (minute += 7)))},
                 {"bidRest", 0}},
                QStringLiteral("bidid"));
            // Only accepted bids (3) produce a transaction.
            if (b.active != 3)
                continue;
            // An accepted bid became a transaction at the end of its sale day.
            const bool printed = b.buyer == 2001;
            // Buyer 2001's transactions carry the waybill id and its 15:40 print time. Others get
            // a typed null print id and an invalid date. Only lots 12 and 13 have accepted bids,
            // so the one printed is 2001's 8 boxes of lot 12, sold on the waybill's day.
            insert(QStringLiteral("tblTransactions"),
                   {{"trasupplyid", lotId},
                    {"trabidid", bidId},
                    {"trabuyerid", b.buyer},
                    {"traamount", b.amount},
                    {"traprice", b.price},
                    {"trafromhome", 0},
                    {"trastatus", 1},
                    {"traBackOffice", 0},
                    {"traDate", at(sell, QTime(14, 30))},
                    {"traPrintID", printed ? QVariant(waybill) : QVariant(QMetaType(QMetaType::LongLong))},
                    {"traCorrectionVG", 0},
                    {"traPrintDateTime", printed ? at(sell, QTime(15, 40)) : m_db.dateTimeValue({})},
                    {"traFax", 0},
                    {"traRestAmount", 0}});
        }
    }

    void seedSupplyRequests()
    {
        // These lookups rely on each name being listed under the crop given. A missing one would
        // give cltid 0.
        const auto strongGold = m_cultivars.value(cultivarKey(1, QStringLiteral("Strong Gold")));
        const auto teteATete = m_cultivars.value(cultivarKey(2, QString::fromUtf8("Tête-à-Tête")));
        // Four open requests (status 0) from the two buyers. The second and fourth also carry a
        // grower's offered price and id; the others leave those fields out.
        insert(QStringLiteral("tblSupplyRequest"),
               {{"srquserid", 2001},
                {"srqcondition", QStringLiteral("1")},
                {"srqcultivar", QString::number(strongGold.first)},
                {"srqunit", QStringLiteral("0")},
                {"srqemballage", QStringLiteral("1")},
                {"srqsex", QStringLiteral("1")},
                {"srqdivision", QString::number(strongGold.second)},
                {"srqsize", QString::number(m_sizes.value(QStringLiteral("12/+")))},
                {"srqstatus", 0},
                {"srqrequestdate", at(m_day, QTime(9, 12))},
                {"srqquality", QStringLiteral(";10;21;")},
                {"srqLastDeliveryDate", at(m_day.addDays(10))},
                {"srqPrice", 90.0},
                {"srqLocation", QStringLiteral("VEILING MIRVEL, Veilingweg 1, Lisse")},
                {"srqFusten", 30},
                {"srqInhoud", 1000}});
        // Requested two days before the seed day, with the grower offering 1.50 above the buyer's
        // price.
        insert(QStringLiteral("tblSupplyRequest"),
               {{"srquserid", 2002},
                {"srqcondition", QStringLiteral("1")},
                {"srqcultivar", QString::number(teteATete.first)},
                {"srqunit", QStringLiteral("0")},
                {"srqemballage", QStringLiteral("3")},
                {"srqsex", QStringLiteral("2")},
                {"srqdivision", QString::number(teteATete.second)},
                {"srqsize", QString::number(m_sizes.value(QStringLiteral("10/12")))},
                {"srqstatus", 0},
                {"srqrequestdate", at(m_day.addDays(-2), QTime(11, 40))},
                {"srqquality", QStringLiteral(";10;")},
                {"srqLastDeliveryDate", at(m_day.addDays(14))},
                {"srqPrice", 45.0},
                {"srqLocation", QStringLiteral("Twistedener Strasse 17, 47624 Kevelaer (DE)")},
                {"srqFusten", 50},
                {"srqInhoud", 2000},
                {"srqPriceSupplier", 46.5},
                {"srqSupplierID", 1001}});
        const auto delftBlue = m_cultivars.value(cultivarKey(3, QStringLiteral("Delft Blue")));
        // Size 16/17 is a hyacinth size from cropSizes(), looked up like the others through
        // m_sizes.
        insert(QStringLiteral("tblSupplyRequest"),
               {{"srquserid", 2001},
                {"srqcondition", QStringLiteral("1")},
                {"srqcultivar", QString::number(delftBlue.first)},
                {"srqunit", QStringLiteral("0")},
                {"srqemballage", QStringLiteral("2")},
                {"srqsex", QStringLiteral("3")},
                {"srqdivision", QString::number(delftBlue.second)},
                {"srqsize", QString::number(m_sizes.value(QStringLiteral("16/17")))},
                {"srqstatus", 0},
                {"srqrequestdate", at(m_day.addDays(-1), QTime(15, 5))},
                {"srqquality", QStringLiteral(";10;")},
                {"srqLastDeliveryDate", at(m_day.addDays(7))},
                {"srqPrice", 185.0},
                {"srqLocation", QStringLiteral("DE VRIES BULB TRADING, Stationsweg 48, Lisse")},
                {"srqFusten", 12},
                {"srqInhoud", 500}});
        const auto purissima = m_cultivars.value(cultivarKey(1, QStringLiteral("Purissima")));
        // Offered by grower 1002 at 64.0 against a requested 62.0.
        insert(QStringLiteral("tblSupplyRequest"),
               {{"srquserid", 2002},
                {"srqcondition", QStringLiteral("1")},
                {"srqcultivar", QString::number(purissima.first)},
                {"srqunit", QStringLiteral("0")},
                {"srqemballage", QStringLiteral("1")},
                {"srqsex", QStringLiteral("1")},
                {"srqdivision", QString::number(purissima.second)},
                {"srqsize", QString::number(m_sizes.value(QStringLiteral("11/12")))},
                {"srqstatus", 0},
                {"srqrequestdate", at(m_day, QTime(8, 25))},
                {"srqquality", QStringLiteral(";10;21;")},
                {"srqLastDeliveryDate", at(m_day.addDays(21))},
                {"srqPrice", 62.0},
                {"srqLocation", QStringLiteral("Twistedener Strasse 17, 47624 Kevelaer (DE)")},
                {"srqFusten", 20},
                {"srqInhoud", 1000},
                {"srqPriceSupplier", 64.0},
                {"srqSupplierID", 1002}});
    }

    // Six weeks of sales before the demo's own sale days, so that the price statistics and their charts show
    // a real picture: the kinds of the demo's lots on offer (none of the kinds the demo has sold already), on
    // most weekdays, each lot sold out to the two buyers, the sales booked off on a waybill per day and
    // buyer.
    void seedSalesHistory()
    {
        // kinds holds pointers into the static lots() list, so they stay valid for the whole step.
        QList<const Lot *> kinds;
        QSet<QString> seen, sold;
        const auto kindKey = [](const Lot &l) {
            return QStringLiteral("%1|%2|%3").arg(l.crop).arg(text(l.cultivar), text(l.size));
        };
        // Kinds already sold on past days are excluded from the history.
        for (const Lot &lot : lots())
            if (lot.saleDay < 0)
                sold.insert(kindKey(lot));
        // Each distinct crop, cultivar and size of an auction lot on a future day counts once.
        // With the current lots that gives five kinds.
        for (const Lot &lot : lots())
            if (lot.saleDay > 0 && lot.mode == Mode::Veiling && !sold.contains(kindKey(lot)) &&
                !seen.contains(kindKey(lot))) {
                seen.insert(kindKey(lot));
                kinds.append(&lot);
            }
        QList<QDate> days;
        // 30 weekdays counted back from the day before the oldest past day, newest first, so the
        // history ends where the past lots begin. Holidays are not skipped here.
        for (QDate d = m_pastSaleDays.last().addDays(-1); days.size() < 30; d = d.addDays(-1))
            if (isWeekday(d))
                days.append(d);

        // With five kinds, each skipped on 10 of the 30 days, 100 lots use ids 200001 to 200100.
        qint64 nextId = 200001;
        for (int d = 0; d < days.size(); ++d) {
            const QDate day = days.at(d);
            // One waybill per buyer per day, created at that buyer's first sale of the day.
            QHash<int, qint64> waybills;
            for (int k = 0; k < kinds.size(); ++k) {
                // Not every kind comes to every sale.
                if ((d + k) % 3 == 2)
                    continue;
                const Lot &kind = *kinds.at(k);
                // The producer alternates with d + k.
                const int producer = (d + k) % 2 ? 1002 : 1001;
                // Ranges from 6 to 25 boxes. At d = 3, k = 0 it is 6 + 21 % 20 = 7.
                const int boxes = 6 + (d * 7 + k * 11) % 20;
                // For the first kind (base 38) at d = 3 the price is 38 × (1 + 0.12 sin 1) × (1 −
                // 0.012) = 41.335, rounded to tenths 41.3. Each older day (larger d) takes 0.4%
                // more off, so prices rise toward the present.
                const double base = kind.price > 0 ? kind.price : cropBasePrice(kind.crop);
                // A slow swell over the weeks and a little drift, in steps of ten cents.
                const double price = std::round(base * (1.0 + 0.12 * std::sin((d + 2.0 * k) / 3.0)) *
                                                (1.0 - 0.004 * d) * 10.0) /
                                     10.0;
                const qint64 id = nextId++;
                // Starts from sentLot and sets only what differs. splboxes and spltotalamount stay
                // 0, as the lot is sold out.
                Row lot = sentLot(id, producer, kind.crop, kind.cultivar, kind.size, day);
                set(lot, "splboxcontent", kind.content);
                set(lot, "splboxesoriginal", boxes);
                set(lot, "splcondition", QString::number(kind.classId));
                set(lot, "splemballage", QString::number(kind.emballage));
                set(lot, "splquality", text(kind.quality));
                set(lot, "spllocationid", kind.location);
                set(lot, "splLogistiekAantal", boxes);
                insert(QStringLiteral("tblSupply"), lot);
                // The larger part to the higher bid.
                const int first = (boxes + 1) / 2;
                // Buyer 2001 takes the rounded-up half, so 7 boxes split 4 and 3.
                const QList<QPair<int, int>> sales{{2001, first}, {2002, boxes - first}};
                for (int sale = 0; sale < sales.size(); ++sale) {
                    const auto [buyer, amount] = sales.at(sale);
                    // The second buyer pays 0.50 less: 41.3 and 40.8 in the example.
                    const double paid = price - sale * 0.5;
                    // Printed at 15:40 and booked at 17:10 on the sale day.
                    if (!waybills.contains(buyer))
                        waybills.insert(buyer,
                                        insertReturning(QStringLiteral("tblVrachtbrieven"),
                                                        {{"vbrbuyerid", buyer},
                                                         {"vbrlocationid", 8},
                                                         {"vbrtransportid", 2},
                                                         {"vbrprintdatetime", at(day, QTime(15, 40))},
                                                         {"vbrbookeddatetime", at(day, QTime(17, 10))}},
                                                        QStringLiteral("vbrid")));
                    // Bids are placed at 09:00 the day before and are already accepted (3).
                    const qint64 bid = insertReturning(QStringLiteral("tblBids"),
                                                       {{"bidsupplyid", id},
                                                        {"bidproducerid", producer},
                                                        {"biduserid", buyer},
                                                        {"bidamount", amount},
                                                        {"bidprice", paid},
                                                        {"bidifif", 0},
                                                        {"bidminamount", 0},
                                                        {"bidactive", 3},
                                                        {"biddeliveryaddress", QStringLiteral("")},
                                                        {"biddeliverypostcode", QStringLiteral("")},
                                                        {"biddeliverycity", QStringLiteral("")},
                                                        {"biddeliverytelnumber", QStringLiteral("")},
                                                        {"bidprefered", 0},
                                                        {"bidsendtokvz", 1},
                                                        {"bidreason", QStringLiteral("")},
                                                        {"bidcommissionair", 0},
                                                        {"bidififGroup", 0},
                                                        {"bidNotify", 1},
                                                        {"bidDateTime", at(day.addDays(-1), QTime(9, 0))},
                                                        {"bidRest", 0}},
                                                       QStringLiteral("bidid"));
                    // Each transaction points to the bid just inserted and to the buyer's waybill
                    // for the day.
                    insert(QStringLiteral("tblTransactions"), {{"trasupplyid", id},
                                                               {"trabidid", bid},
                                                               {"trabuyerid", buyer},
                                                               {"traamount", amount},
                                                               {"traprice", paid},
                                                               {"trafromhome", 0},
                                                               {"trastatus", 1},
                                                               {"traBackOffice", 0},
                                                               {"traDate", at(day, QTime(14, 30))},
                                                               {"traPrintID", waybills.value(buyer)},
                                                               {"traCorrectionVG", 0},
                                                               {"traPrintDateTime", at(day, QTime(15, 40))},
                                                               {"traFax", 0},
                                                               {"traRestAmount", 0}});
                }
            }
        }
    }

    // Unsold lots of grower 1001 in the hall it chose to have dumped (8) or to collect (5), one of each
    // already gone (9, 10), and lots sold on the seed day itself for the day's delivery planning. Kinds of
    // their own, so the demo's other lots, sales and statistics stay as they are.
    void seedDump()
    {
        struct HallLot {
            int producer;
            int crop;
            const char *cultivar;
            const char *size;
            int emballage;
            int boxes;
            int content;
            int rest;
            // Written as splstatus.
            int status;
            QDate sell;
            int location;
            const char *hall;
        };
        // past1 is the most recent past weekday and past2 the one before.
        const QDate past1 = m_pastSaleDays.at(0);
        const QDate past2 = m_pastSaleDays.at(1);
        // All are grower 1001's lots, stored with 3 more original boxes than remain. The last
        // field is the hall location.
        const std::vector<HallLot> hall = {
            {1001, 5, "Siberia", "16/18", 1, 7, 250, 0, 8, past2, 8, "R11"},
            {1001, 6, "Gladiator", "20/22", 2, 4, 100, 0, 8, past1, 8, "R12"},
            {1001, 5, "Tiber", "14/16", 1, 3, 300, 0, 9, past2, 8, "R10"},
            {1001, 5, "Siberia", "18/20", 1, 6, 200, 80, 5, past1, 8, "R14"},
            {1001, 6, "Gladiator", "22/24", 2, 5, 80, 0, 5, past1, 8, "R15"},
            {1001, 5, "Tiber", "16/18", 1, 9, 250, 0, 5, past2, 3, "R16"},
            {1001, 5, "Sorbonne", "14/16", 1, 2, 300, 0, 10, past2, 8, "R09"},
        };
        // Sold today: buyer, boxes; locations 8, 1 (where the planning opens) and 3.
        struct Sale {
            int producer;
            int crop;
            const char *cultivar;
            const char *size;
            int emballage;
            int location;
            QList<QPair<int, int>> buyers;
        };
        // Each lot's original boxes are the sum of its buyers' amounts: 18 for the first.
        const std::vector<Sale> sales = {
            {1001, 5, "Sorbonne", "16/18", 1, 8, {{2001, 12}, {2002, 6}}},
            {1002, 6, "Mount Everest", "22/24", 2, 1, {{2001, 5}}},
            {1001, 5, "Acapulco", "18/20", 6, 3, {{2002, 9}, {2001, 4}}},
        };
        // Ids from 320001, clear of seedWaybills' 300001 to 300004 and seedHall's 310001 upward.
        qint64 nextId = 320001;
        // Builds on sentLot and returns the new id so the sales below can attach bids to it. The
        // certificate is the sale year's last digit, NL and the id: 320001 sold in 2024 gives
        // 4NL320001.
        const auto insertLot = [&](int producer, int crop, const char *name, const char *size, int emballage,
                                   int boxes, int original, int content, int rest, int status,
                                   const QDate &sell, int location, const char *hallLocation) {
            const qint64 id = nextId++;
            Row lot = sentLot(id, producer, crop, name, size, sell);
            set(lot, "splboxes", boxes);
            set(lot, "splboxcontent", content);
            // A sold-out lot keeps no quantity, as the sales history's do.
            set(lot, "spltotalamount", boxes > 0 ? original * content : 0);
            set(lot, "splboxesoriginal", original);
            set(lot, "splemballage", QString::number(emballage));
            set(lot, "splstatus", status);
            set(lot, "spllocationid", location);
            set(lot, "splhalllocation", text(hallLocation));
            set(lot, "splcertificaatnr", QStringLiteral("%1NL%2").arg(sell.year() % 10).arg(id));
            set(lot, "splLogistiekAantal", original);
            set(lot, "splRest", rest);
            // The row carries every field sentLot starts with, changed only by the set() calls
            // above.
            insert(QStringLiteral("tblSupply"), lot);
            return id;
        };
        // original is boxes + 3, so a lot with 7 boxes left had 10.
        for (const HallLot &l : hall)
            insertLot(l.producer, l.crop, l.cultivar, l.size, l.emballage, l.boxes, l.boxes + 3, l.content,
                      l.rest, l.status, l.sell, l.location, l.hall);
        for (const Sale &sale : sales) {
            int boxes = 0;
            for (const auto &b : sale.buyers)
                boxes += b.second;
            // Sold-out lots: 0 boxes left, content 100, status 1, sold on the seed day, no hall
            // location.
            const qint64 id = insertLot(sale.producer, sale.crop, sale.cultivar, sale.size, sale.emballage, 0,
                                        boxes, 100, 0, 1, m_day, sale.location, "");
            for (const auto &[buyer, amount] : sale.buyers) {
                // Every bid is accepted (3) at 40.0 and placed at 08:30. Transactions follow at
                // 09:15 without a waybill.
                const qint64 bid = insertReturning(QStringLiteral("tblBids"),
                                                   {{"bidsupplyid", id},
                                                    {"bidproducerid", sale.producer},
                                                    {"biduserid", buyer},
                                                    {"bidamount", amount},
                                                    {"bidprice", 40.0},
                                                    {"bidifif", 0},
                                                    {"bidminamount", 0},
                                                    {"bidactive", 3},
                                                    {"biddeliveryaddress", QStringLiteral("")},
                                                    {"biddeliverypostcode", QStringLiteral("")},
                                                    {"biddeliverycity", QStringLiteral("")},
                                                    {"biddeliverytelnumber", QStringLiteral("")},
                                                    {"bidprefered", 0},
                                                    {"bidsendtokvz", 1},
                                                    {"bidreason", QStringLiteral("")},
                                                    {"bidcommissionair", 0},
                                                    {"bidififGroup", 0},
                                                    {"bidNotify", 1},
                                                    {"bidDateTime", at(m_day, QTime(8, 30))},
                                                    {"bidRest", 0}},
                                                   QStringLiteral("bidid"));
                insert(QStringLiteral("tblTransactions"),
                       {{"trasupplyid", id},
                        {"trabidid", bid},
                        {"trabuyerid", buyer},
                        {"traamount", amount},
                        {"traprice", 40.0},
                        {"trafromhome", 0},
                        {"trastatus", 1},
                        {"traBackOffice", 0},
                        {"traDate", at(m_day, QTime(9, 15))},
                        {"traPrintID", QVariant(QMetaType(QMetaType::LongLong))},
                        {"traCorrectionVG", 0},
                        {"traPrintDateTime", m_db.dateTimeValue({})},
                        {"traFax", 0},
                        {"traRestAmount", 0}});
            }
        }
    }

    // The carriers of the growers and buyers, and the next sale's direct sales of grower 1002 standing in the
    // hall: open lines for the waybill window (two buyers, two locations, a lot with a rest) and one waybill
    // printed but not yet booked off. Kinds the demo offers nowhere else, so no block figure changes.
    void seedWaybills()
    {
        // Overwrites the carriers seedAccounts wrote: 1001 stays at 2, 1002 gets 3, and buyers
        // 2001 and 2002 get 2 and 4.
        const QList<QPair<int, int>> carriers{{1001, 2}, {1002, 3}, {2001, 2}, {2002, 4}};
        for (const auto &[user, carrier] : carriers)
            m_db.exec(QStringLiteral("UPDATE tblUsers SET usrVervoerderID = ? WHERE usrid = ?"),
                      {carrier, user});

        struct HallLot {
            qint64 id;
            const char *cultivar;
            const char *size;
            int boxes, content, rest, location;
            const char *hall;
            QList<QPair<int, int>> sales; // buyer, boxes
            bool printed;
        };
        // Fixed ids 300001 to 300004, all grower 1002's tulips. Each cultivar must be listed under
        // crop 1.
        const QList<HallLot> hallLots{
            {300001, "Ballerina", "12/+", 15, 1000, 0, 8, "A01", {{2001, 10}, {2002, 5}}, false},
            {300002, "Spring Green", "11/12", 8, 500, 300, 8, "A02", {{2001, 8}}, false},
            {300003, "Black Parrot", "12/+", 6, 1000, 0, 4, "B07", {{2002, 6}}, false},
            {300004, "Barcelona", "12/+", 4, 1000, 0, 8, "C03", {{2002, 4}}, true},
        };
        // The first open sale day after the seed day.
        const QDate sell = saleDay(1);
        for (const HallLot &lot : hallLots) {
            Row row = sentLot(lot.id, 1002, 1, lot.cultivar, lot.size, sell); // all tulips
            set(row, "splboxcontent", lot.content);
            set(row, "splboxesoriginal", lot.boxes);
            set(row, "splquality", QStringLiteral(";10;21;"));
            set(row, "spllocationid", lot.location);
            set(row, "spldatelogistics", at(m_day, QTime(7, 30)));
            set(row, "splhalllocation", text(lot.hall));
            set(row, "splauction", 0);
            set(row, "splsaleprice", 0.25);
            set(row, "splstartdate", at(m_day.addDays(-1), QTime(14, 5)));
            set(row, "splcertificaatnr", QStringLiteral("%1").arg(lot.id % 1000 + 4100));
            set(row, "splLogistiekAantal", lot.boxes);
            set(row, "splRest", lot.rest);
            // Direct sale (splauction 0) at 0.25. Certificate numbers come from the id: 300001
            // gives 4101.
            insert(QStringLiteral("tblSupply"), row);
            for (const auto &[buyer, amount] : lot.sales) {
                // Only the printed lot gets a waybill, one per sale line, with carrier 4 and print
                // time 08:15. No booking time is written.
                const QVariant waybill =
                    lot.printed ? QVariant(insertReturning(QStringLiteral("tblVrachtbrieven"),
                                                           {{"vbrbuyerid", buyer},
                                                            {"vbrlocationid", lot.location},
                                                            {"vbrtransportid", 4},
                                                            {"vbrprintdatetime", at(m_day, QTime(8, 15))}},
                                                           QStringLiteral("vbrid")))
                                : QVariant(QMetaType(QMetaType::LongLong));
                // The rest goes on the lot's last sale line. The second lot's single line (8 boxes
                // to 2001) carries its 300.
                const bool last = amount == lot.sales.last().second && buyer == lot.sales.last().first;
                // No bid is linked to these sales, which are dated 07:45 on the seed day.
                insert(QStringLiteral("tblTransactions"),
                       {{"trasupplyid", lot.id},
                        {"trabuyerid", buyer},
                        {"traamount", amount},
                        {"traprice", 0.25},
                        {"trafromhome", 0},
                        {"trastatus", 1},
                        {"traBackOffice", 0},
                        {"traDate", at(m_day, QTime(7, 45))},
                        {"traPrintID", waybill},
                        {"traCorrectionVG", 0},
                        {"traPrintDateTime", lot.printed ? at(m_day, QTime(8, 15)) : m_db.dateTimeValue({})},
                        {"traFax", 0},
                        {"traRestAmount", last ? lot.rest : 0}});
            }
        }
    }

    // The hall on the fourth sale day: lots that arrived and wait for a location, and lots standing at one, a
    // few with a part-filled rest box. Cultivars no other demo lot offers, so no block or history changes.
    void seedHall()
    {
        struct HallLot {
            int kind; // index into lots(): crop, size, class, box
            const char *cultivar;
            int boxes;
            int rest;
            const char *location;
        };
        // kind 0 is a tulip lot at location 8 and kind 4 a narcissus lot at location 3. Each
        // cultivar must be listed under its kind's crop, or sentLot throws.
        const HallLot hallLots[] = {
            {0, "Negrita", 18, 0, ""},      {1, "Golden Apeldoorn", 9, 0, ""},
            {4, "Jetfire", 30, 0, ""},      {1, "Pink Impression", 22, 400, "R04"},
            {2, "Maureen", 12, 0, "R15"},   {4, "February Gold", 7, 250, "R15"},
            {0, "Barcelona", 40, 0, "R31"},
        };
        // Clamps to the last open day when fewer than four exist.
        const QDate day = saleDay(4);
        qint64 id = 310001;
        for (const HallLot &h : hallLots) {
            // Producer, crop, size, class, packaging, quality and location all come from the kind.
            // Only the cultivar, boxes, rest and hall location differ.
            const Lot &kind = lots().at(size_t(h.kind));
            Row row = sentLot(id++, kind.producer, kind.crop, h.cultivar, kind.size, day);
            set(row, "splboxes", h.boxes);
            set(row, "splboxcontent", kind.content);
            set(row, "spltotalamount", h.boxes * kind.content);
            set(row, "splboxesoriginal", h.boxes);
            set(row, "splcondition", QString::number(kind.classId));
            set(row, "splemballage", QString::number(kind.emballage));
            set(row, "splquality", text(kind.quality));
            set(row, "spllocationid", kind.location);
            set(row, "spldatelogistics", at(m_day, QTime(7, 30)));
            set(row, "splhalllocation", text(h.location));
            set(row, "splstartdate", at(m_day.addDays(-1), QTime(14, 5)));
            set(row, "splLogistiekAantal", h.boxes);
            set(row, "splRest", h.rest);
            insert(QStringLiteral("tblSupply"), row);
        }
        // Runs after the last explicit tblSupply ids of the whole seed are in.
        m_db.syncIdentity(QStringLiteral("tblSupply"), QStringLiteral("splid"));
    }

    Database &m_db;
    const QDate m_day;
    QHash<QString, QPair<int, int>> m_cultivars; // crop|name -> (cltid, group udb)
    QHash<QString, int> m_sizes;                 // description -> szeid
    QList<QDate> m_saleDays;                     // active sale days after the seed day
    QList<QDate> m_pastSaleDays;                 // weekdays before the seed day, newest first
    // Closed weekdays in the six-week window with their reason, sorted by date for the newsletter.
    QMap<QDate, QString> m_closedDays;
    // Ids of lots() in the same order, filled by seedLots.
    QList<qint64> m_lotIds;
};

} // namespace

// Lists each account's login (its id as text), demo password, user type and role in kAccounts
// order. The passwords are derived again, not read from the database.
QList<DemoAccount> demoAccounts()
{
    QList<DemoAccount> list;
    for (const Account &a : kAccounts) {
        const QString login = QString::number(a.id);
        list.append({login, demoPassword(login), a.userType, QString::fromUtf8(a.role)});
    }
    return list;
}

namespace {

// Refuse makes a filled database an error; Skip returns false when accounts already exist.
enum class WhenFilled { Refuse, Skip };

bool seedInto(Database &db, const QDate &seedDay, WhenFilled whenFilled)
{
    // Rejects an invalid date before touching the database.
    if (!seedDay.isValid())
        throw kit::Error(QStringLiteral("seedDemo needs a valid seed day"));
    // Brings the schema up to date first, so every table the seeder writes exists and the
    // emptiness check sees them all.
    db.migrate();
    const auto hasAccounts = [&db] {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM tblUsers")).toLongLong() > 0;
    };
    // A quick check, so a filled database returns before the slow hashing.
    if (whenFilled == WhenFilled::Skip && hasAccounts())
        return false;
    // Hashing is slow by design: do it before taking the write lock.
    QHash<int, QString> hashes;
    // Keyed by account id for seedAccounts.
    for (const Account &a : kAccounts)
        hashes.insert(a.id, PasswordHash::create(demoPassword(QString::number(a.id))));

    Database::Transaction tx(db);
    // Two servers starting at once: one seeds, the other finds the accounts once it has the lock.
    db.lockSchema();
    // The same test as before the hashing; if it now finds accounts, the hashes go unused.
    if (whenFilled == WhenFilled::Skip && hasAccounts())
        return false;
    // In either mode, every table but the migration bookkeeping, the hall codes and SQLite's
    // internal tables must be empty. The first table with rows throws, with its name and row
    // count.
    for (const QString &table : db.connection().tables(QSql::Tables)) {
        // The migrations fill the hall location codes themselves.
        if (table.compare(QLatin1String("schema_version"), Qt::CaseInsensitive) == 0 ||
            table.compare(QLatin1String("tblHallLocations"), Qt::CaseInsensitive) == 0 ||
            table.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            continue;
        // Table names come from the connection and are spliced into the SQL text.
        const qint64 rows = db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toLongLong();
        if (rows > 0)
            throw kit::Error(
                QStringLiteral("demo data goes only into an empty database, but table %1 already holds "
                               "%2 rows")
                    .arg(table)
                    .arg(rows));
    }
    // All inserts run inside tx. An exception from any step leaves before the commit below.
    Seeder(db, seedDay).run(hashes);
    // Reached only when every step succeeded.
    tx.commit();
    return true;
}

} // namespace

void seedDemo(Database &db)
{
    // Seeds relative to today's date.
    seedDemo(db, QDate::currentDate());
}

void seedDemo(Database &db, const QDate &seedDay)
{
    // Throws instead of returning when the database is not empty.
    seedInto(db, seedDay, WhenFilled::Refuse);
}

bool seedDemoUnlessAccounts(Database &db)
{
    // Returns true when it seeded and false when accounts were already there.
    return seedInto(db, QDate::currentDate(), WhenFilled::Skip);
}

} // namespace auction
