#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/: kel's own sample and
test scripts, small pieces of the real MetaStock samples in ../shared/data
(a MASTER header with two records and the first quotes of the file the
first record names), hand-made ChartPro files, and the configuration,
ticker-list and .SEL texts of the tests.  Run it from anywhere; it
replaces the corpus folders."""
import math
import os
import shutil
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHARED = os.path.join(ROOT, "..", "shared", "data")
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


def scripts():
    for folder in ("samples", os.path.join("tests", "scripts")):
        for name in sorted(os.listdir(os.path.join(ROOT, folder))):
            if name.endswith(".kel"):
                with open(os.path.join(ROOT, folder, name), "rb") as f:
                    put("script", name, f.read())
    hand = {
        "short_profit.kel": "#profit_test short 5000\nx := stoch(5, 3);\nplot writeln(x);\n"
                            "sell when x > 80;\nbuy when x < 20;\nstop short when c > hhv(h, 10);\n",
        "stops.kel": "#profit_test long 1000\n#max_quotes 30\nbuy when isect(mov(c,3,'e'), mov(c,8,'w')) > 0;\n"
                     "stop long when c < llv(l, 5);\nif end_phase then pt_total();\n",
        "regression.kel": "a : array;\na := linreg(c, 1, 20);\nwriteln(slope(c), angle(c), corrcoef());\n"
                          "writeln(sar(0.02, 0.2), adx(5), adxr(5), pdi(5), mdi(5), dx(5));\n",
        "volume.kel": "writeln(obv(), pvi(), nvi(), ad(), co(), mp(), vol(3, 5), cci(5), rsi(5));\n"
                      "writeln(macd(), macdtrigger(), mo(3), roc(c, 3, '%'), mid(c, 4), cum(v));\n",
        "texts.kel": "#output_file 'out.txt'\nif ticker = 'IBM' then writeln(fullname, date) else write('?');\n"
                       "s := 'a\\tb'; if s <> ticker then writeln(s, quote_count, first_ticker);\n",
        "subscripts.kel": "x : array;\nx[1] := 5; x[0] := -x[-1]; y := x[quote_count + 1];\n"
                          "begin z := div(c, sub(h, l)); dump_array(divby(z, 0)); end\n",
        "traced.kel": "{trace}\nx : array;\nx := mov(c, 3, 's');\nif x > 2 then writeln('a', x[-1]) else begin"
                      " y := -x; end\nsortout(ticker, x);\n",
        "sorted.kel": "sortout(ticker, c, int(v), 'txt');\nif last_ticker then begin sorton(2, 'a');"
                      " sortprint('%-8s %8.2f %6d %s\\n'); end\n",
    }
    for name, text in hand.items():
        put("script", name, text)


def metastock():
    samples = [
        ("dax", "metastock/traderjoe1968_metastock/Data/Futures/Contracts/Dax"),
        ("asx", "metastock/m-szalik_metastock-viewer/ASX-MiningA-D"),
        ("okomarov", "metastock/okomarov_metastockread/sampleData"),
        ("intraday", "metastock/okomarov_metastockread/sampleData/Intraday"),
        ("gityoav", "metastock/gityoav_metastock2pd/data"),
    ]
    for label, folder in samples:
        path = os.path.join(SHARED, folder)
        if not os.path.isdir(path):
            print("missing", path, file=sys.stderr)
            continue
        files = {name.lower(): os.path.join(path, name) for name in os.listdir(path)}
        master = open(files["master"], "rb").read()
        records = master[:53 * 3]
        number, length = records[53], records[53 + 3]
        dat = open(files["f%d.dat" % number], "rb").read()[: length * 21]
        two = struct.pack("<h", 2) + records[2:]
        put("metastock", label, struct.pack("<H", len(two)) + two + dat)
        # The header's own count with only two records: a short MASTER.
        put("metastock", label + "_short", struct.pack("<H", len(records)) + records + dat[: length * 5])


def chartpro():
    def record(day, o, h, l, c, v, oi):
        return struct.pack("<h6f", day, o, h, l, c, v, oi)

    quotes = b"".join(
        record(2557 + i, 20 + math.sin(i), 21 + math.sin(i), 19 + math.sin(i), 20.5 + math.sin(i), 1000 * i, 0)
        for i in range(30))
    put("chartpro", "ibm", b"\x00" + quotes)
    put("chartpro", "lower_torn", b"\x01" + quotes[: 26 * 5 + 11])
    put("chartpro", "long_name", b"\x03" + quotes[: 26 * 3])
    put("chartpro", "two_files", b"\x80" + quotes[: 26 * 4])
    put("chartpro", "negative_days", b"\x02" + record(-400, 1, 2, 0.5, 1.5, 10, 0) + record(0, 1, 1, 1, 1, 0, 0)
        + record(32767, 3, 4, 2, 3, 5, 1))


def extended():
    """XMASTER and EMASTER pieces of the real samples, with the first quotes
    of the Fn.MWD the first XMASTER record names; and damaged forms."""
    def framed(xmaster, emaster, mwd):
        return (struct.pack("<H", len(xmaster)) + xmaster + struct.pack("<H", len(emaster)) + emaster + mwd)
    for name, folder in (("okomarov", "metastock/okomarov_metastockread/sampleData"),
                         ("gityoav", "metastock/gityoav_metastock2pd/data")):
        path = os.path.join(SHARED, folder)
        if not os.path.isdir(path):
            continue
        files = {f.lower(): os.path.join(path, f) for f in os.listdir(path)}
        xmaster = open(files["xmaster"], "rb").read()[:150 * 3]
        xmaster = xmaster[:10] + struct.pack("<H", 2) + xmaster[12:]
        emaster = open(files["emaster"], "rb").read()[:192 * 3]
        number = struct.unpack("<H", xmaster[150 + 65:150 + 67])[0]
        mwd_path = files.get("f%d.mwd" % number)
        mwd = open(mwd_path, "rb").read()[:28 * 6] if mwd_path else b""
        if mwd:
            mwd = mwd[:2] + struct.pack("<H", len(mwd) // 28) + mwd[4:]
        put("extended", name + ".bin", framed(xmaster, emaster, mwd))
        put("extended", name + "_count_passes.bin", framed(xmaster[:10] + b"\xff\x7f" + xmaster[12:], emaster[:300], mwd))
        put("extended", name + "_weekly.bin", framed(xmaster[:212] + b"W" + xmaster[213:], b"", mwd))


def csv():
    """The heads of the real OHLCV files and the layouts kel reads."""
    ohlcv = os.path.join(SHARED, "ohlcv")
    for folder in sorted(os.listdir(ohlcv)) if os.path.isdir(ohlcv) else []:
        for name in sorted(os.listdir(os.path.join(ohlcv, folder))):
            if name.endswith(".csv") and name[0] in "DGMST":
                text = b"".join(open(os.path.join(ohlcv, folder, name), "rb").readlines()[:40])
                put("csv", folder + "_" + name, b"\x00" + text)
    put("csv", "layouts.csv", "\x01\xef\xbb\xbf<TICKER>,<PER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>\r\n"
                              "IBM,D,20200102,000000,1,2,0.5,1.5,100\r\n\r\nIBM,D,20200103,000000,1,2,0.5,1.5,100\r\n")
    put("csv", "plain.csv", "\x82" + "2020-01-03,1,2,0.5,1.5,100,7\n2020-01-02,1,2,0.5,1.5,100,7\n"
                            "01/06/2020,\"1,234.5\",NaN,1e999,-1,-5,0\n2020-02-30,1,1,1,1,1,1\n")
    put("csv", "mended.csv", "\x03Ticker,Name,Date,Close,Adj Close\nAB,\"A, B\",1/2/2020,5,4\n"
                             "AB,\"A, B\",1/1/2020,4,4\nAB,x,1/2/2020,6,6\nCD,y,1/2/2020,1,1\n")


def texts():
    put("config", "sample.cnf", open(os.path.join(ROOT, "samples", "kel.cnf"), "rb").read())
    put("config", "forms.cnf", "data_format=1\nMAX_QUOTES 12abc\nmax_quotes =\nFOO 1\n# a comment\n"
                               "MSP_DATA_DIR0 /data/my dir\r\nSYMBOL_TABLE_SIZE 65535\nQUIET_LEVEL -2\n")
    put("config", "long.cnf", "MSP_DATA_DIR1 " + "d" * 44 + "\nASCII_OUTPUT_FILE " + "f" * 79 + "\n"
                              "MSP_DATA_DIR2 " + "x" * 140 + "\nMAX_QUOTES 99999999999999999999\n")
    put("tickers", "demo.tck", open(os.path.join(ROOT, "samples", "demo.tck"), "rb").read())
    put("tickers", "mixed.tck", "IBM\r\n  MSFT  \n\n\t\nIBM\nLONG\nONE\n" + "X" * 60 + "\nNOPE\n")
    put("selection", "example.sel", "F1 : ARRAY;\nF1 = CCI(14);\n{01=CCI      Title for F1}\nF2 : ARRAY;\n"
                                    "F2 = RSI(14);\nC1 = F1 > 100;\nC3 = F2 < 30;\nIF (C1 AND C3) THEN\n"
                                    "\tsortout(ticker,F1,F2);\n")
    put("selection", "hand.sel", "F1 =   CCI(14)  ;\r\n{01=  CCI   Title for F1}\r\nf7 = mov(c,5,'s');\n"
                                 "c6 = f7 > 2;\nF8 = x;\n{03=abc}\n")
    put("selection", "invalid.sel", "F1 = x;\nF0 = y;\n")


if __name__ == "__main__":
    shutil.rmtree(CORPUS, ignore_errors=True)
    scripts()
    metastock()
    chartpro()
    extended()
    csv()
    texts()
