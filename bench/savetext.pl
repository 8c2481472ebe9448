# Our text format, as a user would write it in perl: savetext.pl RECORDING CHANNELS > TEXT
open(my $f, "<:raw", $ARGV[0]) or die;
read($f, my $header, 326);
$/ = \(2 * $ARGV[1]);
while (<$f>) { print join("\t", unpack("s<*", $_)), "\t\n" }
