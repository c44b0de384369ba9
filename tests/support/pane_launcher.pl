#!/usr/bin/env perl
# The process of a test's tmux pane: pane_launcher.pl BEFORE AFTER END [NAME=VALUE | NAME]... --
# COMMAND...: sets (or, for a bare NAME, removes) the environment variables, records the
# terminal's settings (stty -g) in BEFORE, runs COMMAND, records them again in AFTER and the
# command's wait status in END, then sleeps until the pane is killed. Perl's system() runs the
# command as a child with the default signal dispositions while the launcher ignores the
# interrupt and quit keys, so Ctrl+C reaches the command alone and the launcher lives to record
# the settings after it.
my ($before, $after, $end) = splice(@ARGV, 0, 3);
while (@ARGV && $ARGV[0] ne '--') {
  my ($name, $value) = split(/=/, shift(@ARGV), 2);
  if (defined $value) {
    $ENV{$name} = $value;
  } else {
    delete $ENV{$name};
  }
}
shift(@ARGV);
sub put {
  my ($path, $text) = @_;
  open(my $file, '>', "$path.part") or die;
  print $file $text;
  close($file);
  rename("$path.part", $path);
}
put($before, scalar `stty -g`);
system { $ARGV[0] } @ARGV;
my $status = $?;
put($after, scalar `stty -g`);
put($end, "$status\n");
sleep;
